// The seam between the D3DX font object (font.cpp) and its faces
// (font_face.cpp): a face is found once and kept in a GlyphCache, which
// renders each character the first time it is asked for; drawing works on
// that cache and a plain colour buffer alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "internal.h"

namespace standin::fonts {

// What a logical font asks for, as D3DXCreateFontA receives it.
struct FaceRequest {
  int height = 0;           // > 0 cell height, < 0 character (em) height, 0 default
  unsigned weight = 0;      // 0 (don't care) or 1..1000, 400 normal, 700 bold
  bool italic = false;
  unsigned pitch = DEFAULT_PITCH;  // PitchAndFamily's low bits
  unsigned family = FF_DONTCARE;   // PitchAndFamily's high bits
  const char* faceName = nullptr;
};

// One character's coverage bitmap, placed relative to the pen on the baseline.
struct Glyph {
  int32_t left = 0;     // first bitmap column right of the pen
  int32_t top = 0;      // bitmap rows above the baseline
  int32_t width = 0;
  int32_t rows = 0;
  int32_t advance = 0;  // whole pixels
  uint32_t offset = 0;  // first coverage byte in GlyphCache::coverage, `width` per row
};

// A face at one size: the cell, and the 8-bit characters rendered so far
// (each on its first use, by GlyphOf).
struct GlyphCache {
  int ascent = 0;
  int descent = 0;
  std::array<Glyph, 256> glyphs{};  // valid where `rendered` says so
  std::array<bool, 256> rendered{};
  std::vector<uint8_t> coverage;  // 8-bit anti-aliased coverage, 255 = covered
  std::string family;             // as the face names itself
  std::string file;
  bool fixedPitch = false;        // the face, not the request
  bool holdsLibrary = false;      // a reference on the shared FreeType/fontconfig state
  void* face = nullptr;           // the FreeType face, sized, until the cache is released

  int cellHeight() const { return ascent + descent; }
};

// Finds the face the font mapper gives the request and sizes it into
// `cache`. Returns S_OK or a failure HRESULT (no face, a face FreeType cannot
// open, out of memory); on failure `cache` holds no face and no library
// reference.
HRESULT LoadGlyphCache(const FaceRequest& request, GlyphCache* cache);
// Closes the cache's face and drops its reference on the shared
// FreeType/fontconfig state; the last reference frees it.
void ReleaseGlyphCache(GlyphCache* cache);

// A character's glyph, rendered now if it was not yet. Throws std::bad_alloc
// when its coverage finds no room (the character is then tried again on its
// next use).
const Glyph& GlyphOf(GlyphCache& cache, unsigned char c);

// A character placed on the target: the left of its cell at the pen and the
// top of its line, in target pixels.
struct PlacedGlyph {
  int64_t x;
  int64_t top;
  unsigned char c;
};

// Where DrawTextA's characters go (font_layout.cpp).
struct TextLayout {
  std::vector<PlacedGlyph> glyphs;  // in the text's order, expanded tabs left out
  int64_t left = 0, top = 0, right = 0, bottom = 0;  // the laid-out text's extent
  int result = 0;                    // what DrawTextA returns
};

// Lays out `length` characters of `text` in `rect` by the DT_ flags of
// `format` (see font_layout.cpp for which and how), rendering each
// character's glyph on its first use. Throws std::bad_alloc when the layout
// or a glyph finds no room.
void LayOutText(GlyphCache& cache, const char* text, size_t length, const RECT& rect, DWORD format,
                TextLayout* layout);

// Lays out `count` characters (negative: up to the terminating zero) in the
// rectangle into `layout` (the caller's, reused from draw to draw) and,
// unless DT_CALCRECT is given or `run` is null, adds them to `run` in
// `color` (the glyphs' coverage there is the cache's, valid until it renders
// another character); DT_CALCRECT sets the rectangle to the text's extent
// instead. Returns what LayOutText gives (0 for no characters).
int DrawGlyphText(GlyphCache& cache, TextLayout* layout, internal::GlyphRun* run, const char* text, int count,
                  RECT* rect, DWORD format, D3DCOLOR color);

}  // namespace standin::fonts
