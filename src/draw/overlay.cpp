// The overlay drawn over every frame in screen pixels: the view values, the
// build information and the colour legend at the bottom, the triangle count
// and the frame rate with its bar at the top left.
//
// Each drawing operation owns one font, a function-local static made on its
// first call (with the device of that moment) and released at process exit
// (after Destroy, in the reverse order of making; operation_state.h). Texts
// are formatted into fixed buffers with bounded formatting: a text too long
// for its buffer is cut, never written past it.
// No result is tested and nothing is reported here.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "draw.h"
#include "operation_state.h"

namespace {

// The copy every TextFont draws from, shared by the three fonts.
char g_drawBuffer[900];

constexpr const char* kBuildVersion = "0.0.01a";
constexpr D3DCOLOR kStatusColour = 0xFFBBBBFF;
// The triangle count is drawn like the status lines: a colour with alpha 0
// would not show at all.
constexpr D3DCOLOR kTriangleCountColour = 0xFFBBBBFF;

// The frame rate's count, from the first frame on: frames since the last
// publication, the rate published then, and when that was (the first
// frame's tick to begin with).
struct FrameCounter {
  explicit FrameCounter(double now) : lastTime(static_cast<float>(now)) {}
  int frameCount = 0;
  int frameRate = 0;
  float lastTime;
};

// One corner of a rectangle already in screen pixels, layout code 0x44.
struct ScreenVertex {
  float x;
  float y;
  float z;
  float rhw;
  D3DCOLOR colour;
};
constexpr DWORD SCREEN_LAYOUT = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
static_assert(SCREEN_LAYOUT == 0x44);
static_assert(sizeof(ScreenVertex) == 20 && offsetof(ScreenVertex, colour) == 16);

// -0.002 as the exact single-precision value the bar colour is computed with.
constexpr float kBarColourFactor = std::bit_cast<float>(std::uint32_t{0xBB03126F});

// What both rectangle forms set before their draw call, and their corners:
// p0 top left, p1 top right, p2 bottom right, p3 bottom left. With y growing
// downwards that runs clockwise, which counter-clockwise culling keeps.
void PrepareScreenRect(IDirect3DDevice9* device, float x, float y, float width, float height,
                       D3DCOLOR colour, ScreenVertex (&corners)[4]) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);

  const float right = x + width;
  const float bottom = y + height;
  corners[0] = {x, y, 0.0f, 1.0f, colour};
  corners[1] = {right, y, 0.0f, 1.0f, colour};
  corners[2] = {right, bottom, 0.0f, 1.0f, colour};
  corners[3] = {x, bottom, 0.0f, 1.0f, colour};

  device->SetTexture(0, nullptr);
  device->SetFVF(SCREEN_LAYOUT);
}

}  // namespace

// ---------------------------------------------------------------------------
// Fonts

TextFont::TextFont(IDirect3DDevice9* device) {
  // A failed creation made nothing: the holder then stays without a font,
  // draws nothing and releases nothing. It is not tried again.
  if (D3DXCreateFontA(device, 15, 0, FW_NORMAL, 1, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, FIXED_PITCH, "Arial", &font) != 0) {
    font = nullptr;
  }
}

TextFont::~TextFont() {
  if (font != nullptr) font->Release();
}

void TextFont::DrawString(const char* text, int x, int y, D3DCOLOR colour) {
  if (font == nullptr) return;
  std::snprintf(g_drawBuffer, sizeof(g_drawBuffer), "%s", text);
  RECT rect = {x, y, x + 800, y + 800};
  font->DrawTextA(nullptr, g_drawBuffer, -1, &rect, DT_TOP | DT_LEFT, colour);
}

// ---------------------------------------------------------------------------
// Texts

void FormatBuildDate(const char* compilerDate, char* out, int size) {
  if (size <= 0) return;
  // collapse every run of blanks into one, so "Jan  5 2024" reads "Jan 5 2024"
  int length = 0;
  bool blank = false;
  for (const char* c = compilerDate; *c != '\0' && length < size - 1; ++c) {
    if (*c == ' ') {
      blank = true;
      continue;
    }
    if (blank && length > 0) {
      out[length++] = ' ';
      if (length == size - 1) break;
    }
    blank = false;
    out[length++] = *c;
  }
  out[length] = '\0';
}

const char* BuildDate() {
  static char date[16] = {};
  if (date[0] == '\0') FormatBuildDate(__DATE__, date, sizeof(date));
  return date;
}

void DrawStatusText() {
  static OperationState<TextFont> statusFont(ViewerState.device);
  TextFont& font = statusFont.Get(ViewerState.device);

  RECT client = {0, 0, 0, 0};
  GetClientRect(ViewerState.window, &client);
  const int right = client.right;
  const int bottom = client.bottom;

  char line[200];
  std::snprintf(line, sizeof(line), "X-Rot:%.2f  Y-Rot:%.2f", ViewerState.yaw, ViewerState.pitch);
  font.DrawString(line, 10, bottom - 20, kStatusColour);
  std::snprintf(line, sizeof(line), "Z-Zoom:%.2f", ViewerState.zoom);
  font.DrawString(line, 10, bottom - 40, kStatusColour);
  // a client area narrower than 150 pixels puts these at a negative x
  std::snprintf(line, sizeof(line), "Compiled: %s", BuildDate());
  font.DrawString(line, right - 150, bottom - 20, kStatusColour);
  std::snprintf(line, sizeof(line), "Build: %s", kBuildVersion);
  font.DrawString(line, right - 150, bottom - 40, kStatusColour);

  // the legend, each name in the colour of its lines
  font.DrawString("Normals", 10, bottom - 60, 0xFF00FF00);
  font.DrawString("Tangents", 10, bottom - 80, 0xFFFF0000);
  font.DrawString("Binormals", 10, bottom - 100, 0xFF0000FF);
}

void DrawTriangleCount(IDirect3DDevice9* device, int count) {
  static char text[100];
  std::snprintf(text, sizeof(text), "tris : %d", count);
  static OperationState<TextFont> font(device);
  font.Get(device).DrawString(text, 10, 24, kTriangleCountColour);
}

void DrawMeshName(IDirect3DDevice9* device, const char* name) {
  static char text[300];
  std::snprintf(text, sizeof(text), "mesh : %s", name);
  static OperationState<TextFont> font(device);
  font.Get(device).DrawString(text, 10, 42, kTriangleCountColour);
}

// ---------------------------------------------------------------------------
// Frame rate

int GetFrameRate() {
  // the tick count as unsigned 32 bits, exactly
  const double now = static_cast<double>(static_cast<std::uint32_t>(GetTickCount()));

  static OperationState<FrameCounter> counter(now);
  FrameCounter& state = counter.Get(now);

  // The tick count wraps to 0 after about 49.7 days. A tick more than a
  // second behind the last publication can only be a wrap (rounding lastTime
  // to single precision moves it by 256 ms at most): start the interval again
  // from here, or nothing would be published for the rest of the run.
  if (now + 1000.0 < static_cast<double>(state.lastTime)) state.lastTime = static_cast<float>(now);

  ++state.frameCount;
  if (static_cast<double>(state.lastTime) + 1000.0 < now) {
    state.lastTime = static_cast<float>(now);
    state.frameRate = state.frameCount;
    state.frameCount = 0;
  }
  return state.frameRate;
}

void DrawFrameRate(IDirect3DDevice9* device) {
  const int fps = GetFrameRate();

  // 2 x fps within 50..250, clamped before doubling so no value can overflow
  const int barWidth = fps < 25 ? 50 : fps > 125 ? 250 : 2 * fps;

  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);

  // k = -floor(fps / 500) in practice; its low byte, two's complement, is
  // the red byte. Shifting as unsigned keeps a large k defined.
  const int k = static_cast<int>(static_cast<float>(fps) * kBarColourFactor);
  const D3DCOLOR barColour = 0x33003737 | ((static_cast<DWORD>(k) << 16) & 0x00FF0000);

  FillScreenRect(device, 5.0f, 5.0f, static_cast<float>(barWidth), 17.0f, barColour);
  DrawScreenRect(device, 5.0f, 5.0f, static_cast<float>(barWidth), 17.0f, 0x00FFFFFF);

  static char text[100];
  std::snprintf(text, sizeof(text), "fps : %d", fps);
  static OperationState<TextFont> font(device);
  font.Get(device).DrawString(text, 10, 6, 0xFFFFFFFF);
}

// ---------------------------------------------------------------------------
// Screen rectangles

void DrawScreenRect(IDirect3DDevice9* device, float x, float y, float width, float height,
                    D3DCOLOR colour) {
  ScreenVertex corners[4];
  PrepareScreenRect(device, x, y, width, height, colour, corners);
  // the top edge p0-p1 and the bottom edge p2-p3; the sides are not drawn
  device->DrawPrimitiveUP(D3DPT_LINELIST, 2, corners, sizeof(ScreenVertex));
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

void FillScreenRect(IDirect3DDevice9* device, float x, float y, float width, float height,
                    D3DCOLOR colour) {
  ScreenVertex corners[4];
  PrepareScreenRect(device, x, y, width, height, colour, corners);
  // triangles (p0, p1, p2) and (p0, p2, p3)
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, corners, sizeof(ScreenVertex));
}
