// Where DrawTextA's characters go (font_layout.cpp): the seam between the
// layout and the font object that draws what it placed (font.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3dx9/font_face.h"

namespace standin::fonts {

// A character placed on the target: the left of its cell at the pen and the
// top of its line, in target pixels.
struct PlacedGlyph {
  int64_t x;
  int64_t top;
  unsigned char c;
};

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;  // in the text's order, expanded tabs left out
  int64_t left = 0, top = 0, right = 0, bottom = 0;  // the laid-out text's extent
  int result = 0;                    // what DrawTextA returns
};

// Lays out `length` characters of `text` in `rect` by the DT_ flags of
// `format` (see font_layout.cpp for which and how) into `layout` (the
// caller's, reused from draw to draw), rendering each character's glyph on
// its first use. Throws std::bad_alloc when the layout or a glyph finds no
// room.
void LayOutText(GlyphCache& cache, const char* text, size_t length, const RECT& rect, DWORD format,
                TextLayout* layout);

}  // namespace standin::fonts
