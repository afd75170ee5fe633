// Text scenes: which face each font request gets and the text's metrics, not
// its glyph pixels (those belong to each system's font renderer). The face
// is what the font's device context names (GetTextFaceA); the cell height and
// pitch come from the font's text metrics; the rectangles from DrawTextA
// with DT_CALCRECT, which draws nothing.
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

}  // namespace

void AddTextScenes(std::vector<Scene>* scenes) {
  for (const FontRequest& request : kRequests) {
    scenes->push_back({std::string("text.face.") + request.name,
                       [&request](IDirect3DDevice9* d, Report& r) { FaceScene(d, r, request); }});
  }
  scenes->push_back({"text.overlay-rectangles", OverlayMetrics});
}

}  // namespace differential
