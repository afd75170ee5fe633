// Text scenes: which face each font request gets, the text's metrics, and
// where text is drawn among the device's states, not its glyph pixels (those
// belong to each system's font renderer). The face
// is what the font's device context names (GetTextFaceA); the cell height and
// pitch come from the font's text metrics; the rectangles from DrawTextA
// with DT_CALCRECT, which draws nothing.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "scenes.h"

namespace differential {

namespace {

struct FontRequest {
  const char* name;
  INT height;
  UINT weight;
  DWORD pitchAndFamily;
  const char* face;
};

// The overlay's own request first, then its neighbours.
constexpr FontRequest kRequests[] = {
    {"overlay", 15, FW_NORMAL, FIXED_PITCH, "Arial"},
    {"arial.default-pitch", 15, FW_NORMAL, DEFAULT_PITCH, "Arial"},
    {"arial.variable-pitch", 15, FW_NORMAL, VARIABLE_PITCH, "Arial"},
    {"arial.bold", 15, FW_BOLD, DEFAULT_PITCH, "Arial"},
    {"arial.em-height", -15, FW_NORMAL, DEFAULT_PITCH, "Arial"},
    {"arial.fixed-24", 24, FW_NORMAL, FIXED_PITCH, "Arial"},
    {"courier-new", 15, FW_NORMAL, DEFAULT_PITCH, "Courier New"},
    {"courier-new.variable-pitch", 15, FW_NORMAL, VARIABLE_PITCH, "Courier New"},
    {"times-new-roman", 15, FW_NORMAL, DEFAULT_PITCH, "Times New Roman"},
    // past the stand-in's cap on cell heights
    {"height-600", 600, FW_NORMAL, DEFAULT_PITCH, "Arial"},
};

ID3DXFont* MakeFont(IDirect3DDevice9* device, const FontRequest& request) {
  ID3DXFont* font = nullptr;
  if (D3DXCreateFontA(device, request.height, 0, request.weight, 1, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, request.pitchAndFamily, request.face, &font) != D3D_OK) {
    return nullptr;
  }
  return font;
}

void FaceScene(IDirect3DDevice9* device, Report& report, const FontRequest& request) {
  ID3DXFont* font = MakeFont(device, request);
  if (font == nullptr) {
    report.Value("font", "not made");
    return;
  }
  char face[64] = "";
  GetTextFaceA(font->GetDC(), sizeof face, face);
  report.Value("face", face);
  TEXTMETRICA metrics{};
  if (font->GetTextMetricsA(&metrics)) {
    report.Value("cell-height", std::to_string(metrics.tmHeight));
    // the bit is named for fixed pitch but set for a variable-pitch face
    report.Value("pitch", (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) ? "variable" : "fixed");
  } else {
    report.Value("metrics", "none");
  }
  font->Release();
}

// The rectangles the overlay's strings take, from where the overlay puts
// them (a 64 x 64 client area: R = B = 64), each 800 x 800 as it passes.
void OverlayMetrics(IDirect3DDevice9* device, Report& report) {
  ID3DXFont* font = MakeFont(device, kRequests[0]);
  if (font == nullptr) {
    report.Value("font", "not made");
    return;
  }
  struct Placed {
    const char* text;
    int x, y;
  };
  constexpr Placed kTexts[] = {
      {"X-Rot:0.00  Y-Rot:90.00", 10, 44}, {"X-Rot:-123.46  Y-Rot:-0.01", 10, 44},
      {"Z-Zoom:-20.00", 10, 24},           {"Compiled: Dec 22 2026", -86, 44},
      {"Build: 0.0.01a", -86, 24},         {"Normals", 10, 4},
      {"Tangents", 10, -16},               {"Binormals", 10, -36},
      {"tris : 450", 10, 24},              {"fps : 60", 10, 6},
      {"fps : 1234", 10, 6},               {"two\nlines", 0, 0},
      {"", 0, 0},
  };
  for (const Placed& placed : kTexts) {
    RECT rect = {placed.x, placed.y, placed.x + 800, placed.y + 800};
    const INT height = font->DrawTextA(nullptr, placed.text, -1, &rect, DT_CALCRECT, 0xFFFFFFFF);
    char line[128];
    std::snprintf(line, sizeof line, "%ld %ld %ld %ld height %d", static_cast<long>(rect.left),
                  static_cast<long>(rect.top), static_cast<long>(rect.right), static_cast<long>(rect.bottom),
                  height);
    std::string key = std::string("calcrect \"") + placed.text + "\"";
    for (char& c : key) {
      if (c == '\n') c = '|';
    }
    report.Value(key, line);
  }
  font->Release();
}


// ---------------------------------------------------------------------------
// Formats: where DrawTextA puts each line, what it returns, and the
// rectangle DT_CALCRECT makes of the same call. A line's place is found
// without depending on how either system renders glyphs: the line is drawn
// alone at (0, 0), and its place is the shift at which those pixels appear
// unchanged in the formatted drawing ("none" where they do not). The
// overlay's font (a cell of 15, 8 pixels a character, tab stops every 64).
constexpr int kFormatWidth = 256, kFormatHeight = 64;

struct FormatCase {
  const char* name;
  const char* text;
  DWORD format;
  RECT rect;
  std::vector<const char*> lines;  // the lines the text is laid out in, in order
};

constexpr RECT kBox = {2, 2, 62, 62};
constexpr RECT kOddBox = {2, 3, 63, 60};   // an odd width and height
constexpr RECT kNarrow = {20, 2, 49, 62};  // narrower than some lines (29)
constexpr RECT kFlat = {2, 20, 62, 30};    // lower than a line (10)
constexpr RECT kWide = {2, 2, 254, 62};    // room for three tab stops

constexpr const char* kOneLine = "ab";
constexpr const char* kLines = "ab\ncdef";
constexpr const char* kTab = "a\tb";

const FormatCase kFormats[] = {
    {"left.one-line", kOneLine, DT_LEFT, kBox, {"ab"}},
    {"left.lines", kLines, DT_LEFT, kBox, {"ab", "cdef"}},
    {"center.one-line", kOneLine, DT_CENTER, kBox, {"ab"}},
    {"center.lines", kLines, DT_CENTER, kBox, {"ab", "cdef"}},
    {"center.tab", kTab, DT_CENTER, kBox, {"a\tb"}},
    {"center.odd", kOneLine, DT_CENTER, kOddBox, {"ab"}},
    {"center.too-wide", "abcdef", DT_CENTER | DT_NOCLIP, kNarrow, {"abcdef"}},
    {"center.and-right", kOneLine, DT_CENTER | DT_RIGHT, kBox, {"ab"}},
    {"right.one-line", kOneLine, DT_RIGHT, kBox, {"ab"}},
    {"right.lines", kLines, DT_RIGHT, kBox, {"ab", "cdef"}},
    {"right.tab", kTab, DT_RIGHT, kBox, {"a\tb"}},
    {"right.too-wide", "abcdef", DT_RIGHT | DT_NOCLIP, kNarrow, {"abcdef"}},
    {"right.empty-line", "ab\n\ncd", DT_RIGHT, kBox, {"ab", "cd"}},
    {"vcenter.one-line", kOneLine, DT_VCENTER | DT_SINGLELINE, kBox, {"ab"}},
    {"vcenter.lines", kLines, DT_VCENTER | DT_SINGLELINE, kBox, {"abcdef"}},
    {"vcenter.tab", kTab, DT_VCENTER | DT_SINGLELINE, kBox, {"a\tb"}},
    {"vcenter.odd", kOneLine, DT_VCENTER | DT_SINGLELINE, kOddBox, {"ab"}},
    {"vcenter.too-tall", kOneLine, DT_VCENTER | DT_SINGLELINE | DT_NOCLIP, kFlat, {"ab"}},
    {"vcenter.and-bottom", kOneLine, DT_VCENTER | DT_BOTTOM | DT_SINGLELINE, kBox, {"ab"}},
    {"vcenter.several-lines", kLines, DT_VCENTER, kBox, {"ab", "cdef"}},
    {"bottom.one-line", kOneLine, DT_BOTTOM | DT_SINGLELINE, kBox, {"ab"}},
    {"bottom.lines", kLines, DT_BOTTOM | DT_SINGLELINE, kBox, {"abcdef"}},
    {"bottom.tab", kTab, DT_BOTTOM | DT_SINGLELINE, kBox, {"a\tb"}},
    {"bottom.too-tall", kOneLine, DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP, kFlat, {"ab"}},
    {"bottom.several-lines", kLines, DT_BOTTOM, kBox, {"ab", "cdef"}},
    {"singleline.one-line", kOneLine, DT_SINGLELINE, kBox, {"ab"}},
    {"singleline.lines", kLines, DT_SINGLELINE, kBox, {"abcdef"}},
    {"singleline.tab", "a\tb\nc", DT_SINGLELINE, kBox, {"a\tbc"}},
    {"singleline.wordbreak", "ab cd ef hi kl", DT_SINGLELINE | DT_WORDBREAK | DT_NOCLIP, kBox, {"ab cd ef hi kl"}},
    {"wordbreak.one-line", kOneLine, DT_WORDBREAK, kBox, {"ab"}},
    {"wordbreak.lines", "ab cd ef hi kl", DT_WORDBREAK, kBox, {"ab cd", "ef hi", "kl"}},
    {"wordbreak.tab", "ab\tcd ef hi", DT_WORDBREAK, kBox, {"ab\tcd", "ef hi"}},
    {"wordbreak.exact", "abc abc", DT_WORDBREAK, {2, 2, 58, 62}, {"abc abc"}},
    {"wordbreak.newline", "ab\ncd ef hi kl", DT_WORDBREAK, kBox, {"ab", "cd ef", "hi kl"}},
    {"wordbreak.center", "ab cd ef hi kl", DT_WORDBREAK | DT_CENTER, kBox, {"ab cd", "ef hi", "kl"}},
    {"wordbreak.right", "ab cd ef hi kl  ", DT_WORDBREAK | DT_RIGHT, kBox, {"ab cd", "ef hi", "kl"}},
    {"wordbreak.spaces", "ab   cd  ef   hi", DT_WORDBREAK, kBox, {"ab   cd", "ef   hi"}},
    {"wordbreak.leading", "  ab cd ef", DT_WORDBREAK, kBox, {"  ab cd", "ef"}},
    {"wordbreak.trailing", "abc abc  ", DT_WORDBREAK, {2, 2, 58, 62}, {"abc abc"}},
    {"wordbreak.long-word", "abcdefhik ab", DT_WORDBREAK | DT_NOCLIP, kNarrow, {"abcdefhik", "ab"}},
    {"wordbreak.narrow", "ab cd", DT_WORDBREAK, {2, 2, 10, 62}, {"ab", "cd"}},
    {"expandtabs.one-line", kTab, DT_EXPANDTABS, kWide, {"a\tb"}},
    {"expandtabs.lines", "abcdefhik\tl\n\tb", DT_EXPANDTABS, kWide, {"abcdefhik\tl", "\tb"}},
    {"expandtabs.center", "a\tb", DT_EXPANDTABS | DT_CENTER, kWide, {"a\tb"}},
    {"expandtabs.wordbreak", "ab\tcd\tef", DT_EXPANDTABS | DT_WORDBREAK, {2, 2, 100, 62}, {"ab\tcd", "ef"}},
    {"tab.one-line", kTab, DT_LEFT, kBox, {"a\tb"}},
    {"tab.lines", "a\tb\n\tc", DT_LEFT, kBox, {"a\tb", "\tc"}},
    {"newline.trailing", "ab\n", DT_LEFT, kBox, {"ab"}},
    {"newline.two", "\n\n", DT_LEFT, kBox, {}},
    {"newline.trailing-two", "ab\n\n", DT_LEFT, kBox, {"ab"}},
    {"newline.empty-line", "ab\n\ncd", DT_LEFT, kBox, {"ab", "cd"}},
    {"newline.cr-lf", "ab\r\ncd", DT_LEFT, kBox, {"ab", "cd"}},
    {"newline.cr", "ab\rcd", DT_LEFT, kBox, {"abcd"}},
};

std::string RectText(const RECT& rect) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld %ld %ld %ld", static_cast<long>(rect.left), static_cast<long>(rect.top),
                static_cast<long>(rect.right), static_cast<long>(rect.bottom));
  return text;
}

// Draws `text` white on black and reads the target back.
bool DrawAndRead(IDirect3DDevice9* device, ID3DXFont* font, const char* text, RECT rect, DWORD format, INT* result,
                 std::vector<DWORD>* pixels) {
  BeginScene(device);
  *result = font->DrawTextA(nullptr, text, -1, &rect, format, 0xFFFFFFFF);
  device->EndScene();
  int width = 0, height = 0;
  return ReadTarget(device, pixels, &width, &height) && width == kFormatWidth && height == kFormatHeight;
}

// Where the line drawn at (0, 0) in `alone` appears in `drawn`, lower than
// row `below`: "x,y" (and `below` moves to its last row), "blank" for a
// line with no pixels, or "none".
std::string FindLine(const std::vector<DWORD>& alone, const std::vector<DWORD>& drawn, int* below) {
  constexpr int w = kFormatWidth, h = kFormatHeight;
  auto at = [](const std::vector<DWORD>& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF; };
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (at(alone, x, y) == 0) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return "blank";
  for (int dy = *below + 1 - y0; dy + y1 < h; ++dy) {
    for (int dx = -x0; dx + x1 < w; ++dx) {
      bool same = true;
      for (int y = y0; same && y <= y1; ++y) {
        for (int x = x0; same && x <= x1; ++x) same = at(alone, x, y) == at(drawn, x + dx, y + dy);
      }
      if (same) {
        *below = dy + y1;
        std::string place = std::to_string(dx);
        place += ',';
        place += std::to_string(dy);
        return place;
      }
    }
  }
  return "none";
}

void FormatScene(IDirect3DDevice9* device, Report& report, const FormatCase& c) {
  ID3DXFont* font = MakeFont(device, kRequests[0]);
  if (font == nullptr) {
    report.Value("font", "not made");
    return;
  }
  RECT measured = c.rect;
  const INT measuredHeight = font->DrawTextA(nullptr, c.text, -1, &measured, c.format | DT_CALCRECT, 0xFFFFFFFF);
  std::string calculated = RectText(measured);
  calculated += " returns ";
  calculated += std::to_string(measuredHeight);
  report.Value("calcrect", calculated);

  INT drawn = 0;
  std::vector<DWORD> formatted, alone;
  if (!DrawAndRead(device, font, c.text, c.rect, c.format, &drawn, &formatted)) {
    report.Value("target", "not read");
    font->Release();
    return;
  }
  report.Value("returns", std::to_string(drawn));
  std::string places;
  int below = -1;
  for (const char* line : c.lines) {
    const RECT origin = {0, 0, kFormatWidth, kFormatHeight};
    INT unused = 0;
    places += ' ';
    if (DrawAndRead(device, font, line, origin, DT_NOCLIP | DT_SINGLELINE | (c.format & DT_EXPANDTABS), &unused,
                    &alone)) {
      places += FindLine(alone, formatted, &below);
    } else {
      places += "unread";
    }
  }
  report.Value("lines", places.empty() ? "none" : places.substr(1));
  font->Release();
}

// ---------------------------------------------------------------------------
// Text among the device's states: drawn without a sprite, the glyphs meet
// the depth test and writes at depth 0, and the viewport. Reported as what
// was drawn where, not as glyph pixels.

// Pixels of `pixels` (64 x 64) that are not black, inside and outside
// [x0, x1) x [y0, y1).
struct Lit {
  int inside = 0, outside = 0;
};
Lit CountLit(const std::vector<DWORD>& pixels, int x0, int y0, int x1, int y1) {
  Lit lit;
  for (int y = 0; y < kTargetHeight; ++y) {
    for (int x = 0; x < kTargetWidth; ++x) {
      if ((pixels[static_cast<size_t>(y) * kTargetWidth + x] & 0xFFFFFF) == 0) continue;
      (x >= x0 && x < x1 && y >= y0 && y < y1 ? lit.inside : lit.outside) += 1;
    }
  }
  return lit;
}

bool ReadScene(IDirect3DDevice9* device, std::vector<DWORD>* pixels) {
  device->EndScene();
  int width = 0, height = 0;
  return ReadTarget(device, pixels, &width, &height) && width == kTargetWidth && height == kTargetHeight;
}

// Four lines of "WWWWWW" over the whole target, white.
void DrawBlock(ID3DXFont* font, DWORD format) {
  RECT rect = {0, 0, kTargetWidth, kTargetHeight};
  font->DrawTextA(nullptr, "WWWWWW\nWWWWWW\nWWWWWW\nWWWWWW", -1, &rect, format, 0xFFFFFFFF);
}

struct DepthCase {
  const char* name;
  float clearDepth;
  DWORD enable, func;
};
const DepthCase kDepthCases[] = {
    {"never", 1.0f, D3DZB_TRUE, D3DCMP_NEVER},
    {"less.far", 1.0f, D3DZB_TRUE, D3DCMP_LESS},
    {"less.near", 0.0f, D3DZB_TRUE, D3DCMP_LESS},
    {"less-equal.near", 0.0f, D3DZB_TRUE, D3DCMP_LESSEQUAL},
    {"greater.far", 1.0f, D3DZB_TRUE, D3DCMP_GREATER},
    {"never.test-off", 1.0f, D3DZB_FALSE, D3DCMP_NEVER},
};

// Whether the text is drawn under a depth function, against a depth buffer
// cleared to the far or the near end.
void DepthTestScene(IDirect3DDevice9* device, Report& report, const DepthCase& c) {
  ID3DXFont* font = MakeFont(device, kRequests[0]);
  if (font == nullptr) {
    report.Value("font", "not made");
    return;
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, c.clearDepth, 0);
  device->BeginScene();
  device->SetRenderState(D3DRS_ZENABLE, c.enable);
  device->SetRenderState(D3DRS_ZFUNC, c.func);
  DrawBlock(font, 0);
  std::vector<DWORD> pixels;
  if (ReadScene(device, &pixels)) {
    report.Value("text", CountLit(pixels, 0, 0, kTargetWidth, kTargetHeight).inside > 0 ? "drawn" : "not drawn");
  } else {
    report.Value("target", "not read");
  }
  font->Release();
}

// A red rectangle at depth 0.5 drawn after the text: where the text wrote
// its depth 0 the glyph pixels stay, elsewhere the rectangle covers.
void DepthWriteScene(IDirect3DDevice9* device, Report& report, BOOL writes) {
  ID3DXFont* font = MakeFont(device, kRequests[0]);
  if (font == nullptr) {
    report.Value("font", "not made");
    return;
  }
  // the text alone, for which pixels its glyphs cover
  BeginScene(device);
  DrawBlock(font, 0);
  std::vector<DWORD> alone, covered;
  const bool read = ReadScene(device, &alone);
  BeginScene(device);
  device->SetRenderState(D3DRS_ZWRITEENABLE, writes);
  DrawBlock(font, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  constexpr DWORD kRed = 0xFFFF0000;
  const float w = kTargetWidth, h = kTargetHeight;
  DrawScreen(device, D3DPT_TRIANGLESTRIP,
             {{0, 0, 0.5f, 1, kRed}, {w, 0, 0.5f, 1, kRed}, {0, h, 0.5f, 1, kRed}, {w, h, 0.5f, 1, kRed}});
  if (!read || !ReadScene(device, &covered)) {
    report.Value("target", "not read");
    font->Release();
    return;
  }
  int glyphs = 0, glyphsKept = 0, besideCovered = 0, beside = 0;
  for (size_t i = 0; i < alone.size(); ++i) {
    const bool glyph = (alone[i] & 0xFFFFFF) != 0;
    const bool red = (covered[i] & 0xFFFFFF) == 0xFF0000;
    glyphs += glyph ? 1 : 0;
    glyphsKept += glyph && covered[i] == alone[i] ? 1 : 0;
    beside += glyph ? 0 : 1;
    besideCovered += !glyph && red ? 1 : 0;
  }
  report.Value("glyph pixels", glyphs == 0 ? "none drawn" : glyphsKept == glyphs ? "all kept" : glyphsKept == 0 ? "all covered" : "some covered");
  report.Value("other pixels", besideCovered == beside ? "all covered" : "some kept");
  font->Release();
}

// Text over the whole target with a 32 x 32 viewport at (16, 16): nothing
// may be drawn outside the viewport, clipped to its rectangle or not.
void ViewportScene(IDirect3DDevice9* device, Report& report, DWORD format) {
  ID3DXFont* font = MakeFont(device, kRequests[0]);
  if (font == nullptr) {
    report.Value("font", "not made");
    return;
  }
  BeginScene(device);
  const D3DVIEWPORT9 viewport = {16, 16, 32, 32, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  DrawBlock(font, format);
  std::vector<DWORD> pixels;
  if (ReadScene(device, &pixels)) {
    const Lit lit = CountLit(pixels, 16, 16, 48, 48);
    report.Value("inside the viewport", lit.inside > 0 ? "drawn" : "not drawn");
    report.Value("outside the viewport", std::to_string(lit.outside) + " pixels");
  } else {
    report.Value("target", "not read");
  }
  font->Release();
}

}  // namespace

void AddTextScenes(std::vector<Scene>* scenes) {
  for (const FontRequest& request : kRequests) {
    scenes->push_back({std::string("text.face.") + request.name,
                       [&request](IDirect3DDevice9* d, Report& r) { FaceScene(d, r, request); }});
  }
  scenes->push_back({"text.overlay-rectangles", OverlayMetrics});
  for (const FormatCase& c : kFormats) {
    scenes->push_back({std::string("text.format.") + c.name,
                       [&c](IDirect3DDevice9* d, Report& r) { FormatScene(d, r, c); }, kFormatWidth, kFormatHeight});
  }
  for (const DepthCase& c : kDepthCases) {
    scenes->push_back({std::string("text.depth-test.") + c.name,
                       [&c](IDirect3DDevice9* d, Report& r) { DepthTestScene(d, r, c); }});
  }
  scenes->push_back({"text.depth-write.on", [](IDirect3DDevice9* d, Report& r) { DepthWriteScene(d, r, TRUE); }});
  scenes->push_back({"text.depth-write.off", [](IDirect3DDevice9* d, Report& r) { DepthWriteScene(d, r, FALSE); }});
  scenes->push_back({"text.viewport.clipped", [](IDirect3DDevice9* d, Report& r) { ViewportScene(d, r, 0); }});
  scenes->push_back({"text.viewport.noclip", [](IDirect3DDevice9* d, Report& r) { ViewportScene(d, r, DT_NOCLIP); }});
}

}  // namespace differential
