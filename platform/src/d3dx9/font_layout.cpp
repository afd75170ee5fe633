// Laying out DrawTextA's text: where each character of the text goes for a
// rectangle and a format, the extent DT_CALCRECT gives, and the value
// DrawTextA returns (font_layout.h). Drawing the placed characters is
// font.cpp's.
//
// The formats, as for GDI text:
// - lines break at '\n'; a trailing '\n' ends the last line and adds no
//   empty one; '\r' and the other controls take no room;
// - DT_SINGLELINE: the whole text is one line ('\n' takes no room);
// - DT_WORDBREAK: a line breaks before a word that would cross the
//   rectangle's right edge, unless the word is the line's first (a word
//   wider than the rectangle stays whole, past the edge); the spaces where a
//   line breaks belong to neither line. Words are separated by spaces, and
//   with DT_EXPANDTABS by tabs too;
// - DT_EXPANDTABS: a tab moves to the next stop, every eight average
//   character widths (the width of 'x', as the text metrics give it) from
//   the line's start; without it a tab is a character of its own width;
// - DT_CENTER or DT_RIGHT place each line in the rectangle's width;
//   DT_CENTER wins when both are given;
// - DT_VCENTER or DT_BOTTOM place the text in the rectangle's height with
//   DT_SINGLELINE, and do nothing without it; DT_VCENTER wins when both are
//   given.
// Centring rounds down: of an odd pixel left over, the extra one is right
// of (below) the text, also when the text is wider (taller) than the
// rectangle.
// The returned value is the offset from the rectangle's top to the bottom
// of the laid-out text: its height, unless DT_VCENTER or DT_BOTTOM moved it.
// DT_CALCRECT's extent is the rectangle the text is drawn in: the lines'
// union across, the lines' cells down.
// Left out (drawn as format 0 would): DT_NOPREFIX and the '&' prefixes,
// DT_TABSTOP, DT_EXTERNALLEADING, DT_RTLREADING and the ellipses.
#include <algorithm>
#include <climits>

#include "d3dx9/font_layout.h"

namespace standin::fonts {

namespace {

int64_t FloorHalf(int64_t value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

// How far each character moves the pen, tabs by their stops when expanded.
class Advances {
 public:
  Advances(GlyphCache& cache, bool expandTabs) : cache_(cache), expandTabs_(expandTabs) {
    if (expandTabs_) tabStop_ = int64_t{8} * GlyphOf(cache_, static_cast<unsigned char>('x')).advance;
  }

  bool IsSpace(unsigned char c) const { return c == ' ' || (expandTabs_ && c == '\t'); }
  bool IsExpandedTab(unsigned char c) const { return expandTabs_ && c == '\t'; }

  // The pen after `c` drawn at `pen` (measured from the line's start).
  int64_t After(unsigned char c, int64_t pen) {
    if (IsExpandedTab(c)) return tabStop_ > 0 ? (pen / tabStop_ + 1) * tabStop_ : pen;
    return pen + GlyphOf(cache_, c).advance;
  }

 private:
  GlyphCache& cache_;
  bool expandTabs_;
  int64_t tabStop_ = 0;
};

struct Line {
  size_t begin, end;  // the characters drawn on it
  int64_t width;
};

// Breaks the characters [begin, end) of one line of the text into lines no
// word of which crosses `room`, after the rules above.
template <typename Emit>
void BreakWords(const unsigned char* text, size_t begin, size_t end, int64_t room, Advances& advances,
                Emit&& emit) {
  size_t lineBegin = begin;
  int64_t pen = 0;  // after the last word placed, from the line's start
  bool hasWord = false;
  size_t i = begin;
  while (i < end) {
    // the spaces before the next word, then the word
    int64_t afterSpaces = pen;
    size_t wordBegin = i;
    while (wordBegin < end && advances.IsSpace(text[wordBegin])) {
      afterSpaces = advances.After(text[wordBegin++], afterSpaces);
    }
    if (wordBegin == end) {
      pen = afterSpaces;  // spaces that end the text's line stay on it
      break;
    }
    size_t wordEnd = wordBegin;
    int64_t afterWord = afterSpaces;
    while (wordEnd < end && !advances.IsSpace(text[wordEnd])) afterWord = advances.After(text[wordEnd++], afterWord);
    if (hasWord && afterWord > room) {
      emit(Line{lineBegin, i, pen});
      // the word starts the next line; a word holds no expanded tab, so its
      // width does not depend on where it starts
      lineBegin = wordBegin;
      afterWord -= afterSpaces;
    }
    pen = afterWord;
    hasWord = true;
    i = wordEnd;
  }
  emit(Line{lineBegin, end, pen});
}

}  // namespace

void LayOutText(GlyphCache& cache, const char* chars, size_t length, const RECT& rect, DWORD format,
                TextLayout* layout) {
  layout->glyphs.clear();
  if (length == 0) {
    layout->left = layout->right = rect.left;
    layout->top = layout->bottom = rect.top;
    layout->result = 0;
    return;
  }
  const auto* text = reinterpret_cast<const unsigned char*>(chars);
  const bool singleLine = (format & DT_SINGLELINE) != 0;
  const bool wordBreak = (format & DT_WORDBREAK) != 0 && !singleLine;
  Advances advances(cache, (format & DT_EXPANDTABS) != 0);
  const int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
  const int64_t cell = cache.cellHeight();

  // the lines, each placed across as it is made
  int64_t lines = 0, boxLeft = INT64_MAX, boxRight = INT64_MIN;
  auto place = [&](const Line& line) {
    int64_t x = left;
    if (format & DT_CENTER) {
      x = left + FloorHalf(right - left - line.width);
    } else if (format & DT_RIGHT) {
      x = right - line.width;
    }
    boxLeft = std::min(boxLeft, x);
    boxRight = std::max(boxRight, x + line.width);
    const int64_t lineTop = lines * cell;  // from the text's top, moved down below
    int64_t pen = 0;
    for (size_t i = line.begin; i < line.end; ++i) {
      if (!advances.IsExpandedTab(text[i])) layout->glyphs.push_back(PlacedGlyph{x + pen, lineTop, text[i]});
      pen = advances.After(text[i], pen);
    }
    ++lines;
  };
  auto measure = [&](size_t begin, size_t end) {
    int64_t pen = 0;
    for (size_t i = begin; i < end; ++i) pen = advances.After(text[i], pen);
    return pen;
  };

  size_t begin = 0;
  while (begin < length) {
    size_t end = begin;
    if (!singleLine) {
      while (end < length && text[end] != '\n') ++end;
    } else {
      end = length;
    }
    if (wordBreak) {
      BreakWords(text, begin, end, right - left, advances, place);
    } else {
      place(Line{begin, end, measure(begin, end)});
    }
    begin = end + 1;  // past the '\n'; one that ends the text adds no line
  }

  const int64_t height = lines * cell;
  int64_t textTop = top;
  if (singleLine && (format & DT_VCENTER)) {
    textTop = top + FloorHalf(bottom - top - height);
  } else if (singleLine && (format & DT_BOTTOM)) {
    textTop = bottom - height;
  }
  for (PlacedGlyph& glyph : layout->glyphs) glyph.top += textTop;
  layout->left = boxLeft;
  layout->right = boxRight;
  layout->top = textTop;
  layout->bottom = textTop + height;
  layout->result = static_cast<int>(std::clamp<int64_t>(textTop - top + height, INT_MIN, INT_MAX));
}

}  // namespace standin::fonts
