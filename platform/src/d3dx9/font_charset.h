// The one character set the fonts draw: Windows-1252, byte by byte, as the
// face listings (which faces cover it) and the glyph cache (which code
// point a byte renders) both read it.
#pragma once

#include <cstdint>

namespace standin::fonts {

// Windows-1252 bytes 0x80..0x9F to Unicode; the rest of the code page is
// Latin-1. Bytes the code page leaves undefined map to the C1 control of the
// same value, as MultiByteToWideChar does.
inline constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

constexpr uint32_t UnicodeOf(unsigned char c) {
  return (c >= 0x80 && c < 0xA0) ? kWindows1252High[c - 0x80] : c;
}

// Controls draw nothing and take no room (line breaks are the layout's), a
// tab aside.
constexpr bool IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

// Whether `has(code)` holds for every printable character of the code page.
template <typename Has>
bool CoversWindows1252(Has&& has) {
  for (unsigned c = 0x20; c < 0x100; ++c) {
    const uint32_t code = UnicodeOf(static_cast<unsigned char>(c));
    if (!IsControl(code) && !has(code)) return false;
  }
  return true;
}

}  // namespace standin::fonts
