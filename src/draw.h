// What src/draw offers: error reports, device setup and teardown, mesh
// preparation with its normal and tangent passes, frame rendering, the
// frame-vector lines, the overlay and the mouse handler.
#pragma once

#include <string>

#include <d3d9.h>
#include <d3dx9.h>

#include "vertex.h"

// ---------------------------------------------------------------------------
// Error reports: a modal box with the message as its caption and
// "ERROR: <message>\n\nFile: <file>\nFunction: <function>\nLine: <line>\n" as
// its text (at most 300 characters). Returns when the box is dismissed.
void ShowError(const char* message, const char* file, const char* function, int line);

// ---------------------------------------------------------------------------
// Device setup and teardown
bool Create(HWND window);
bool Destroy();

// ---------------------------------------------------------------------------
// Mesh preparation and the per-vertex passes. The My* passes lock the mesh and
// report their own failure (result 1); the Calc* cores work on plain arrays:
// `indices` holds three entries per face, each below `vertexCount`. The cores
// trust that; the passes check it of the mesh's index list before a core runs,
// and an index naming no vertex is a failed pass.
bool LoadMesh();
int MyComputeNormals(ID3DXMesh* mesh);
void CalcNormals(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount);
int MyComputeTangents(ID3DXMesh* mesh);
void CalcTangents(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount);
// The same cores over 32-bit indices (a mesh made with D3DXMESH_32BIT, for
// more than 65,536 vertices): one loop for both widths, the same arithmetic.
void CalcNormals32(TangentVertex* vertices, int vertexCount, const DWORD* indices, int faceCount);
void CalcTangents32(TangentVertex* vertices, int vertexCount, const DWORD* indices, int faceCount);

// One face's step of CalcTangents, kept here so that whatever reports on the
// faces (the frame diagnostics) reads the very numbers the pass sums: the
// texture determinant du1*dv2 - du2*dv1 from corner 0, s along growing u and
// t along growing v, both scaled by 1 / determinant. A zero determinant
// gives non-finite s and t, which the pass sums like any other values.
struct FaceGradients {
  float determinant;
  D3DXVECTOR3 s;
  D3DXVECTOR3 t;
};
inline FaceGradients GradientsOfFace(const TangentVertex& v0, const TangentVertex& v1, const TangentVertex& v2) {
  // edges and texture differences from corner 0
  const D3DXVECTOR3 e1 = v1.position - v0.position, e2 = v2.position - v0.position;
  const float du1 = v1.u - v0.u, dv1 = v1.v - v0.v;
  const float du2 = v2.u - v0.u, dv2 = v2.v - v0.v;
  const float determinant = du1 * dv2 - du2 * dv1;
  const float r = 1.0f / determinant;
  return {determinant, r * (dv2 * e1 - dv1 * e2), r * (du1 * e2 - du2 * e1)};
}
// CalcNormals and CalcTangents are plain loops and run on every processor.
// WideNormals is CalcNormals eight faces at a time where this processor has
// AVX2, chosen once, with the same bits, and what MyComputeNormals runs when
// there is one; null where there is none.
using PassCore = void (*)(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount);
PassCore WideNormals();
using PassCore32 = void (*)(TangentVertex* vertices, int vertexCount, const DWORD* indices, int faceCount);
PassCore32 WideNormals32();

// ---------------------------------------------------------------------------
// One frame
void Render();
void SetupCamera();
void SetupLight();
void SetupMaterial();
void DrawMesh();

// ---------------------------------------------------------------------------
// Frame-vector lines: one line per vertex from its position along one of its
// vectors, under the world transform in force.
void RenderNormalTangentBiNormal();

template <D3DXVECTOR3 TangentVertex::*Field, D3DCOLOR Colour>
void DrawVertexVectors(const TangentVertex* vertices, int count);

// The vectors' colours, as the legend names them.
constexpr D3DCOLOR kNormalColour = 0xff00ff00;
constexpr D3DCOLOR kTangentColour = 0xffff0000;
constexpr D3DCOLOR kBinormalColour = 0xff0000ff;

// A line's end, or a corner of a surface drawn in its vertices' colours:
// position and colour, layout code 0x42.
struct ColouredVertex {
  float x;
  float y;
  float z;
  D3DCOLOR colour;
};
constexpr DWORD COLOURED_LAYOUT = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// What every line is drawn with: lighting off, stage 0 passing the vertex
// colour through, no texture, COLOURED_LAYOUT.
void UseVertexColourUnlit(IDirect3DDevice9* device);

void DrawLine(IDirect3DDevice9* device, float x1, float y1, float z1, float x2, float y2, float z2,
              D3DCOLOR colour);
void DrawLine(IDirect3DDevice9* device, D3DXVECTOR3 start, D3DXVECTOR3 end, D3DCOLOR colour);

// ---------------------------------------------------------------------------
// Frame views: the surface or the lines coloured by what is wrong with the
// frames, another line length, some of the vectors. The default settings
// draw the frame as it always is.
enum class ViewColour {
  None,        // surface lit, lines in their vector's colour
  Handedness,  // w = +1, -1, none
  Skew,        // white at a right angle, through yellow, orange-red at 20 degrees off and more
  Flags,       // only the flagged vertices in their colour, the rest plain
};
struct FrameViewSettings {
  ViewColour surface = ViewColour::None;
  ViewColour lines = ViewColour::None;
  float lineLength = 0.0f;  // 0: the usual length
  bool normals = true;
  bool tangents = true;
  bool binormals = true;
  bool operator==(const FrameViewSettings&) const = default;
  bool IsDefault() const;
};
extern FrameViewSettings FrameView;

// Whichever mode colours: a flagged vertex (not finite, a zero vector, a
// corner of a face with degenerate texture coordinates) in this colour, and
// marked by a cross.
constexpr D3DCOLOR kFlaggedColour = 0xffff00ff;
D3DCOLOR HandednessColour(float handedness);
D3DCOLOR SkewColour(float skewDegrees);
// "handedness", "skew", "flags" or "none"
bool ParseViewColour(const std::string& text, ViewColour* mode);
// "normal", "tangent", "binormal" separated by commas, or "none"
bool ParseVectorList(const std::string& text, FrameViewSettings* settings);
// Decimal numbers as written by people: an optional sign, digits, a point,
// an exponent; nothing before or after, no hexadecimal, inf or nan, and
// nothing beyond single precision's range (a number it would take as 0 or
// infinity is refused).
bool ParseDecimal(const std::string& text, float* value);
// A length the lines can be given: above 0 and a normal single-precision
// number. A subnormal one is refused: it draws no line, and a processor set
// to flush subnormals to zero would make it 0.
bool IsLineLength(float length);
// --colour-surface, --colour-lines, --line-length or --vectors
bool IsViewOption(const std::string& name);
// One of those and its value into `settings`, which is changed only on
// success; false with "NAME: cannot use 'VALUE': expected ..." in `error`,
// the line the viewer and the snapshot tool both report.
bool TakeViewOption(const std::string& name, const std::string& value, FrameViewSettings* settings,
                    std::string* error);
// The viewer's command line: the view's options (--colour-surface MODE,
// --colour-lines MODE, --line-length L, --vectors LIST, each as "--name value"
// or "--name=value") at its start, up to the first word that is none ("--"
// ends them); `rest` is what follows them (the mesh file). False with the one
// line in `error` for an unknown option or a value that cannot be used;
// `settings` is changed only on success.
bool TakeViewOptions(const char* commandLine, FrameViewSettings* settings, std::string* rest, std::string* error);
// The mesh a view read its colours from is gone (Destroy calls it).
void ForgetFrameView();
// The surface in the view's colours, unlit; false (nothing drawn) when the
// view leaves the surface as it is or the mesh's frames cannot be read.
bool DrawMeshInView();
// The lines as the view has them; false (nothing drawn) with the default
// settings.
bool DrawLinesInView(const TangentVertex* vertices, int count);

// ---------------------------------------------------------------------------
// Overlay
class TextFont {
 public:
  explicit TextFont(IDirect3DDevice9* device);
  ~TextFont();
  TextFont(const TextFont&) = delete;
  TextFont& operator=(const TextFont&) = delete;

  void DrawString(const char* text, int x, int y, D3DCOLOR colour);

 private:
  ID3DXFont* font = nullptr;
};

void DrawStatusText();
// The build date as the status text shows it, "Mmm D YYYY": the compiler's
// date ("Mmm DD YYYY", a one-digit day padded with a blank) with the padding
// removed, so the three parts are separated by single blanks. The result is
// cut to fit `size` characters with the terminating zero.
void FormatBuildDate(const char* compilerDate, char* out, int size);
// This program's build date in that form.
const char* BuildDate();
void DrawTriangleCount(IDirect3DDevice9* device, int count);
// Under the triangle count, only while a user's mesh is shown: its file's name.
void DrawMeshName(IDirect3DDevice9* device, const char* name);
void DrawFrameRate(IDirect3DDevice9* device);
int GetFrameRate();
void DrawScreenRect(IDirect3DDevice9* device, float x, float y, float width, float height,
                    D3DCOLOR colour);
void FillScreenRect(IDirect3DDevice9* device, float x, float y, float width, float height,
                    D3DCOLOR colour);

// ---------------------------------------------------------------------------
// Mouse orbit and zoom. Button codes: 0 no change, 1 pressed, 2 released.
void OnMouse(int x, int y, int leftCode, int rightCode);
