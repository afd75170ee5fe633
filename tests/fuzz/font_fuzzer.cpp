// D3DX fonts made from any request (height, width, weight, italic, charset,
// precision, quality, pitch and family, and a face name of any bytes), then
// DrawTextA with any bytes, counts, rectangles, formats and colours, the
// font's metrics and the name of its face; a second font of the same request
// shares the first one's glyphs, and either may be released first.
//
// Asserted beyond what the sanitizers see: a measuring draw changes no pixel,
// every pixel keeps its X byte, the metrics are not negative, the face's name
// fits the buffer it was asked into, and every font is released exactly once.
#include <d3d9.h>
#include <d3dx9.h>
#include <standin/device_testing.h>
#include <standin/testing.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "fuzz_input.h"

namespace {

IDirect3DDevice9* TheDevice() {
  static IDirect3DDevice9* device = CreateFuzzDevice(72, 40, false);
  return device;
}

void CheckXBytes(const standin::Frame& frame) {
  for (size_t i = 0; i < frame.pixels.size(); ++i) {
    FUZZ_CHECK(frame.pixels[i] >> 24 == 0xFFu, "pixel %zu is 0x%08x", i, static_cast<unsigned>(frame.pixels[i]));
  }
}

// The face name: none, an everyday one, or any bytes.
std::string FaceName(FuzzInput& in, bool* none) {
  *none = false;
  switch (in.Range(0, 5)) {
    case 0: *none = true; return {};
    case 1: return "";
    case 2: {
      static constexpr const char* kNames[] = {"Arial", "Liberation Sans", "Courier New", "DejaVu Sans Mono",
                                               "Times New Roman", "fixed", "Sans:bold", "*", "Liberation Mono"};
      return in.Pick(kNames);
    }
    default: {
      std::string name = in.Provider().ConsumeRandomLengthString(64);
      return name.substr(0, name.find('\0'));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  IDirect3DDevice9* device = TheDevice();

  static constexpr INT kHeights[] = {12, 12, 14, 16, 0, 1, -1, -12, -600, 200, 511, 512, 513, 100000, -100000};
  const INT height = in.Range(0, 3) == 0 ? in.Integer<INT>() : in.Pick(kHeights);
  static constexpr UINT kWidths[] = {0, 0, 1, 7, 1000};
  const UINT width = in.Range(0, 7) == 0 ? in.Integer<UINT>() : in.Pick(kWidths);
  static constexpr UINT kWeights[] = {FW_DONTCARE, FW_NORMAL, FW_BOLD, 100, 900, 1000};
  const UINT weight = in.Range(0, 7) == 0 ? in.Integer<UINT>() : in.Pick(kWeights);
  const UINT mipLevels = in.Range<UINT>(0, 2);
  const BOOL italic = in.Range(0, 7) == 0 ? in.Integer<BOOL>() : in.Bool();
  const DWORD charset = in.Bool() ? DEFAULT_CHARSET : in.Integer<uint8_t>();
  const DWORD precision = in.Bool() ? OUT_DEFAULT_PRECIS : in.Integer<DWORD>();
  const DWORD quality = in.Bool() ? DEFAULT_QUALITY : in.Integer<DWORD>();
  const DWORD pitch = in.Bool() ? (DEFAULT_PITCH | FF_DONTCARE) : in.Integer<DWORD>();
  bool noName = false;
  const std::string name = FaceName(in, &noName);

  // one font, and now and then a second of the same request, which shares
  // the first one's face and glyphs; either may go first
  ID3DXFont* fonts[2] = {nullptr, nullptr};
  auto make = [&](ID3DXFont** font) {
    return D3DXCreateFontA(device, height, width, weight, mipLevels, italic, charset, precision, quality, pitch,
                           noName ? nullptr : name.c_str(), font);
  };
  if (make(&fonts[0]) != D3D_OK) return 0;
  FUZZ_CHECK(fonts[0] != nullptr, "a font made as none");
  if (in.Range(0, 3) == 0) FUZZ_CHECK(make(&fonts[1]) == D3D_OK && fonts[1] != nullptr, "a second font failed");

  for (int step = 0; step < 12 && !in.Empty(); ++step) {
    const int which = fonts[1] != nullptr && in.Bool() ? 1 : 0;
    ID3DXFont* font = fonts[which];
    switch (in.Range(0, 6)) {
      case 6: {
        IDirect3DDevice9* owner = nullptr;
        FUZZ_CHECK(font->GetDevice(&owner) == D3D_OK && owner == device, "the font forgot its device");
        owner->Release();
        const ULONG held = font->AddRef();
        FUZZ_CHECK(font->Release() + 1 == held, "AddRef, then Release");
        // the first of two going away leaves the other whole
        if (fonts[1] != nullptr && in.Bool()) {
          FUZZ_CHECK(font->Release() == 0, "a font outlives its last release");
          fonts[which] = fonts[1 - which];
          fonts[1] = nullptr;
        }
        break;
      }
      case 0: {
        TEXTMETRICA metrics{};
        if (font->GetTextMetricsA(&metrics)) {
          FUZZ_CHECK(metrics.tmHeight >= 0 && metrics.tmAscent >= 0 && metrics.tmDescent >= 0 &&
                         metrics.tmMaxCharWidth >= metrics.tmAveCharWidth,
                     "metrics: height %ld, ascent %ld, descent %ld, widths %ld %ld",
                     static_cast<long>(metrics.tmHeight), static_cast<long>(metrics.tmAscent),
                     static_cast<long>(metrics.tmDescent), static_cast<long>(metrics.tmAveCharWidth),
                     static_cast<long>(metrics.tmMaxCharWidth));
        }
        break;
      }
      case 1: {
        HDC dc = font->GetDC();
        const int count = in.Range(-2, 48);
        std::vector<char> face(static_cast<size_t>(std::max(count, 1)), '\x7f');
        const int written = GetTextFaceA(dc, count, count > 0 ? face.data() : nullptr);
        if (count > 0 && written > 0) {
          FUZZ_CHECK(written <= count, "GetTextFaceA wrote %d into %d", written, count);
          FUZZ_CHECK(std::memchr(face.data(), '\0', static_cast<size_t>(count)) != nullptr,
                     "a face name without its terminator");
        }
        break;
      }
      default: {
        // the text: any bytes; -1 (and other negative counts) read up to
        // the terminator that is there, others exactly `count` bytes
        std::string text = in.Provider().ConsumeRandomLengthString(200);
        INT count;
        switch (in.Range(0, 3)) {
          case 0: count = -1; break;
          case 1: count = in.Range<INT>(-100, -2); break;
          case 2: count = static_cast<INT>(in.Range<size_t>(0, text.size())); break;
          default: count = static_cast<INT>(text.size());
        }
        if (count >= 0) text.resize(static_cast<size_t>(count));
        // exactly `count` bytes when a count is given: the string's own
        // terminator lies past them and is not to be read
        std::vector<char> bytes(text.begin(), text.end());
        if (count < 0) bytes.push_back('\0');
        const char* at = bytes.empty() ? "" : bytes.data();

        RECT rect;
        if (in.Bool()) {
          rect = {in.Integer<LONG>(), in.Integer<LONG>(), in.Integer<LONG>(), in.Integer<LONG>()};
        } else {
          rect = {in.Range<LONG>(-50, 80), in.Range<LONG>(-50, 60), in.Range<LONG>(-50, 200),
                  in.Range<LONG>(-50, 100)};
        }
        static constexpr DWORD kFormats[] = {DT_LEFT | DT_TOP, DT_NOCLIP, DT_CALCRECT, DT_CENTER | DT_VCENTER |
                                             DT_SINGLELINE, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, DT_WORDBREAK,
                                             DT_CALCRECT | DT_WORDBREAK};
        const DWORD format = in.Range(0, 3) == 0 ? in.Integer<DWORD>() : in.Pick(kFormats);
        const D3DCOLOR colour = in.Integer<D3DCOLOR>();
        const standin::Frame before = standin::ReadBackBuffer(device);
        // (the result is a height, or with DT_BOTTOM an offset, of either sign)
        font->DrawTextA(nullptr, at, count, in.Range(0, 15) == 0 ? nullptr : &rect, format, colour);
        const standin::Frame after = standin::ReadBackBuffer(device);
        if (format & DT_CALCRECT) FUZZ_CHECK(after.pixels == before.pixels, "a measuring draw changed pixels");
        CheckXBytes(after);
      }
    }
  }
  for (ID3DXFont* font : fonts) {
    if (font != nullptr) FUZZ_CHECK(font->Release() == 0, "a font outlives its last release");
  }
  FUZZ_CHECK(standin::Objects(standin::Kind::Font).live() == 0, "a font is left");
  return 0;
}
