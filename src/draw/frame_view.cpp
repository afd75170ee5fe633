// Frame views: the mesh and its frame-vector lines coloured by what is wrong
// with the frames (handedness, skew, flagged vertices), lines of another
// length, a choice of the vectors drawn. Only what the device already draws
// for the lines: vertices with a colour each, lighting off, stage 0 passing
// the vertex colour through.
//
// With the default settings none of this runs and the frame is drawn as it
// always is. A view reads the frame diagnostics (frame_diagnostics.h) of the
// mesh once and keeps its colours until the mesh goes (Destroy) or the
// settings change.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "draw.h"
#include "frame_diagnostics.h"

FrameViewSettings FrameView;

namespace {

constexpr D3DCOLOR kPlainSurface = 0xffc0c0c0;

// What a view keeps of the mesh between frames.
struct ViewCache {
  ID3DXMesh* mesh = nullptr;
  DWORD vertices = 0;
  DWORD faces = 0;
  FrameViewSettings settings;
  std::vector<ColouredVertex> surface;  // one a vertex, coloured by settings.surface
  std::vector<D3DCOLOR> lines;          // one a vertex, by settings.lines (0: the vector's own)
  std::vector<unsigned char> flagged;   // one a vertex
};
ViewCache cache;

D3DCOLOR ColourOf(ViewColour mode, const VertexDiagnostics& d, D3DCOLOR plain) {
  if (mode != ViewColour::None && d.Flagged()) return kFlaggedColour;
  switch (mode) {
    case ViewColour::Handedness: return HandednessColour(d.handedness);
    case ViewColour::Skew: return SkewColour(d.skew);
    case ViewColour::Flags:
    case ViewColour::None: break;
  }
  return plain;
}

// The cache for the mesh and settings in force; false when the mesh's
// frames could not be read (or memory ran out), and the view is then not drawn.
bool Prepare() {
  ID3DXMesh* mesh = ViewerState.mesh;
  if (mesh == nullptr) return false;
  if (cache.mesh == mesh && cache.vertices == mesh->GetNumVertices() && cache.faces == mesh->GetNumFaces() &&
      cache.settings == FrameView) {
    return true;
  }
  ForgetFrameView();
  try {
    FrameDiagnostics diagnostics;
    if (!DiagnoseMesh(mesh, nullptr, &diagnostics)) return false;
    // made before the lock: memory that runs out leaves nothing locked
    const size_t count = diagnostics.vertices.size();
    std::vector<ColouredVertex> surface(count);
    std::vector<D3DCOLOR> lines(count);
    std::vector<unsigned char> flagged(count);
    void* data = nullptr;
    if (mesh->LockVertexBuffer(D3DLOCK_READONLY, &data) != 0) return false;
    const auto* vertices = static_cast<const TangentVertex*>(data);
    for (size_t i = 0; i < count; ++i) {
      const VertexDiagnostics& d = diagnostics.vertices[i];
      const D3DXVECTOR3& p = vertices[i].position;
      surface[i] = {p.x, p.y, p.z, ColourOf(FrameView.surface, d, kPlainSurface)};
      lines[i] = ColourOf(FrameView.lines, d, 0);
      flagged[i] = d.Flagged();
    }
    mesh->UnlockVertexBuffer();
    cache.surface = std::move(surface);
    cache.lines = std::move(lines);
    cache.flagged = std::move(flagged);
  } catch (const std::bad_alloc&) {
    ForgetFrameView();
    return false;
  }
  cache.mesh = mesh;
  cache.vertices = mesh->GetNumVertices();
  cache.faces = mesh->GetNumFaces();
  cache.settings = FrameView;
  return true;
}

// asked for, or as the frame draws them: 1 for the sphere, the mesh's size for a mesh file
float LineLength() { return FrameView.lineLength > 0.0f ? FrameView.lineLength : ViewerState.framing.lineLength; }

// the skew ramp's end: this skew and more are all one colour
constexpr float kFullSkew = 20.0f;

}  // namespace

bool FrameViewSettings::IsDefault() const { return *this == FrameViewSettings{}; }

D3DCOLOR HandednessColour(float handedness) {
  if (handedness > 0.0f) return 0xff2080ff;
  if (handedness < 0.0f) return 0xffff8020;
  return 0xff808080;  // none: a zero vector, or B along T
}

D3DCOLOR SkewColour(float skew) {
  if (!(skew >= 0.0f)) return kFlaggedColour;
  // white, yellow half-way, orange-red at kFullSkew: none of the vectors' colours
  const float t = std::min(skew / kFullSkew, 1.0f);
  const float green = t <= 0.5f ? 255.0f : 255.0f - 191.0f * (2.0f * t - 1.0f);
  const float blue = t <= 0.5f ? 255.0f * (1.0f - 2.0f * t) : 0.0f;
  return 0xffff0000 | (static_cast<DWORD>(std::lround(green)) << 8) | static_cast<DWORD>(std::lround(blue));
}

bool ParseViewColour(const std::string& name, ViewColour* mode) {
  if (name == "handedness") *mode = ViewColour::Handedness;
  else if (name == "skew") *mode = ViewColour::Skew;
  else if (name == "flags") *mode = ViewColour::Flags;
  else if (name == "none") *mode = ViewColour::None;
  else return false;
  return true;
}

bool ParseVectorList(const std::string& text, FrameViewSettings* settings) {
  bool normals = false, tangents = false, binormals = false;
  if (text != "none") {
    size_t start = 0;
    for (;;) {
      const size_t comma = text.find(',', start);
      const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (name == "normal") normals = true;
      else if (name == "tangent") tangents = true;
      else if (name == "binormal") binormals = true;
      else return false;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  settings->normals = normals, settings->tangents = tangents, settings->binormals = binormals;
  return true;
}

void ForgetFrameView() {
  cache.mesh = nullptr;
  cache.surface = {};
  cache.lines = {};
  cache.flagged = {};
}

bool DrawMeshInView() {
  if (FrameView.surface == ViewColour::None || !Prepare()) return false;
  ID3DXMesh* mesh = ViewerState.mesh;
  void* indices = nullptr;
  if (mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices) != 0) return false;
  IDirect3DDevice9* device = ViewerState.device;
  UseVertexColourUnlit(device);
  const D3DFORMAT format = (mesh->GetOptions() & D3DXMESH_32BIT) != 0 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, cache.vertices, cache.faces, indices, format,
                                 cache.surface.data(), sizeof(ColouredVertex));
  mesh->UnlockIndexBuffer();
  return true;
}

bool DrawLinesInView(const TangentVertex* vertices, int count) {
  if (FrameView.IsDefault()) return false;
  const bool marked = (FrameView.surface != ViewColour::None || FrameView.lines != ViewColour::None) && Prepare() &&
                      cache.vertices == static_cast<DWORD>(std::max(count, 0));
  const float length = LineLength();
  IDirect3DDevice9* device = ViewerState.device;
  struct Vector {
    bool drawn;
    D3DXVECTOR3 TangentVertex::*field;
    D3DCOLOR colour;
  };
  // the order of the legend's colours, as the plain frame draws them
  const Vector vectors[] = {{FrameView.normals, &TangentVertex::normal, kNormalColour},
                            {FrameView.tangents, &TangentVertex::tangent, kTangentColour},
                            {FrameView.binormals, &TangentVertex::binormal, kBinormalColour}};
  for (const Vector& vector : vectors) {
    if (!vector.drawn) continue;
    for (int i = 0; i < count; ++i) {
      const TangentVertex& vertex = vertices[i];
      const D3DCOLOR own = marked && cache.lines[static_cast<size_t>(i)] != 0 ? cache.lines[static_cast<size_t>(i)]
                                                                              : vector.colour;
      DrawLine(device, vertex.position, vertex.position + length * (vertex.*vector.field), own);
    }
  }
  // a flagged vertex's own lines may not show (a NaN end, a zero vector):
  // a cross in the flag's colour marks where it is
  if (marked) {
    const float half = 0.25f * length;
    for (int i = 0; i < count; ++i) {
      if (!cache.flagged[static_cast<size_t>(i)]) continue;
      const D3DXVECTOR3& p = vertices[i].position;
      DrawLine(device, p.x - half, p.y, p.z, p.x + half, p.y, p.z, kFlaggedColour);
      DrawLine(device, p.x, p.y - half, p.z, p.x, p.y + half, p.z, kFlaggedColour);
      DrawLine(device, p.x, p.y, p.z - half, p.x, p.y, p.z + half, kFlaggedColour);
    }
  }
  return true;
}

bool ParseDecimal(const std::string& text, float* value) {
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  char* end = nullptr;
  const float parsed = std::strtof(text.c_str(), &end);
  // beyond the range strtof gives infinity
  if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
  // a number too small for single precision would be taken as 0
  const std::string mantissa = text.substr(0, text.find_first_of("eE"));
  if (parsed == 0.0f && mantissa.find_first_of("123456789") != std::string::npos) return false;
  *value = parsed;
  return true;
}

bool IsLineLength(float length) { return length > 0.0f && std::isnormal(length); }

bool IsViewOption(const std::string& name) {
  return name == "--colour-surface" || name == "--colour-lines" || name == "--line-length" || name == "--vectors";
}

bool TakeViewOption(const std::string& name, const std::string& value, FrameViewSettings* settings,
                    std::string* error) {
  bool ok = false;
  const char* expected = "";
  if (name == "--colour-surface" || name == "--colour-lines") {
    ok = ParseViewColour(value, name == "--colour-surface" ? &settings->surface : &settings->lines);
    expected = "handedness, skew, flags or none";
  } else if (name == "--vectors") {
    ok = ParseVectorList(value, settings);
    expected = "normal, tangent, binormal separated by commas, or none";
  } else if (name == "--line-length") {
    float length = 0.0f;
    ok = ParseDecimal(value, &length) && IsLineLength(length);
    if (ok) settings->lineLength = length;
    expected = "a length from 1.2e-38 to 3.4e38";
  }
  if (!ok) *error = name + ": cannot use '" + value + "': expected " + expected;
  return ok;
}

bool TakeViewOptions(const char* commandLine, FrameViewSettings* settings, std::string* rest, std::string* error) {
  const std::string line = commandLine != nullptr ? commandLine : "";
  FrameViewSettings taken = *settings;
  size_t at = 0;
  auto skipBlanks = [&] { at = std::min(line.size(), line.find_first_not_of(" \t", at)); };
  auto word = [&] {
    skipBlanks();
    const size_t end = std::min(line.size(), line.find_first_of(" \t", at));
    std::string text = line.substr(at, end - at);
    at = end;
    return text;
  };
  for (;;) {
    skipBlanks();
    if (line.compare(at, 2, "--") != 0) break;
    const std::string argument = word();
    if (argument == "--") {  // what follows is the file, whatever it starts with
      skipBlanks();
      break;
    }
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (!IsViewOption(name)) {
      *error = "unknown option '" + name + "'";
      return false;
    }
    const std::string value = equals != std::string::npos ? argument.substr(equals + 1) : word();
    if (!TakeViewOption(name, value, &taken, error)) return false;
  }
  *settings = taken;
  *rest = line.substr(at);
  return true;
}

#if defined(__EMSCRIPTEN__)
// The page's control beside the canvas (res/web/frame_view.js), exported by
// the page's link: the surface's and the lines' ViewColour as numbers, the
// line length (0: the usual one) and the vectors drawn, 1 normals, 2 tangents,
// 4 binormals. 0 when taken; 1, and nothing changed, for a value out of range.
extern "C" __attribute__((used)) int SetFrameViewFromPage(int surface, int lines, float lineLength, int vectors) {
  const int lastColour = static_cast<int>(ViewColour::Flags);
  if (surface < 0 || surface > lastColour || lines < 0 || lines > lastColour ||
      !(lineLength == 0.0f || IsLineLength(lineLength)) || vectors < 0 || vectors > 7) {
    return 1;
  }
  FrameViewSettings settings;
  settings.surface = static_cast<ViewColour>(surface);
  settings.lines = static_cast<ViewColour>(lines);
  settings.lineLength = lineLength;
  settings.normals = (vectors & 1) != 0;
  settings.tangents = (vectors & 2) != 0;
  settings.binormals = (vectors & 4) != 0;
  FrameView = settings;
  return 0;
}
#endif
