// The seam between the D3DX font object (font.cpp) and its face
// (font_face.cpp): a face is found once and kept in a GlyphCache, which
// renders each character the first time it is asked for. The layout
// (font_layout.h) and the drawing (font.cpp) read the cache.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9.h"

namespace standin::fonts {

// Logical fonts keep at most 31 characters of a face name (LF_FACESIZE - 1).
constexpr size_t kMaxFaceName = 31;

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
  bool setupLoadedAhead = false;  // the shared setup was loaded ahead (PrepareSystemFonts)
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

}  // namespace standin::fonts
