// The two vertex layouts of the program and its process-wide view state.
//
// SphereVertex is what the sphere builder writes; TangentVertex is the
// prepared mesh that is lit and drawn with its frame vectors. The byte
// offsets are part of the layout codes handed to the graphics library and are
// checked at compile time below.
#pragma once

#include <cstddef>

#include <d3d9.h>
#include <d3dx9.h>

// Position, normal, diffuse colour, one set of two texture coordinates.
constexpr DWORD SPHERE_LAYOUT = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Position, normal, three texture-coordinate sets of 2, 3 and 3 floats: set 0
// holds (u, v), set 1 the binormal, set 2 the tangent.
constexpr DWORD TANGENT_LAYOUT = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE2(0) |
                                 D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE3(2);

struct SphereVertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  DWORD diffuse;
  float u;
  float v;
};

struct TangentVertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  float u;
  float v;
  D3DXVECTOR3 binormal;  // unit direction in which u grows
  D3DXVECTOR3 tangent;   // unit direction in which v grows
};

static_assert(SPHERE_LAYOUT == 0x152);
static_assert(TANGENT_LAYOUT == 0x140312);
static_assert(sizeof(SphereVertex) == 36);
static_assert(offsetof(SphereVertex, normal) == 12 && offsetof(SphereVertex, diffuse) == 24 &&
              offsetof(SphereVertex, u) == 28 && offsetof(SphereVertex, v) == 32);
static_assert(sizeof(TangentVertex) == 56);
static_assert(offsetof(TangentVertex, normal) == 12 && offsetof(TangentVertex, u) == 24 &&
              offsetof(TangentVertex, v) == 28 && offsetof(TangentVertex, binormal) == 32 &&
              offsetof(TangentVertex, tangent) == 44);

struct MeshFile;

// How the view fits the mesh shown: the sphere's own values, or, for a user's
// mesh, the same view scaled to its bounding sphere (`scale` is its radius
// over the sphere's 5) and turned about its centre.
struct MeshFraming {
  float centre[3] = {0.0f, 0.0f, 0.0f};
  float scale = 1.0f;
  float startZoom = -20.0f;  // the camera's z position at the start
  float zoomStep = 0.1f;     // the zoom's change per pixel of a right drag
  float lineLength = 1.0f;   // the frame-vector lines' length
  float nearPlane = 1.0f;
  float farPlane = 500.0f;
};

// The state the whole program shares. Create and LoadMesh fill the first
// four fields and Destroy clears three of them; only OnMouse changes the
// view angles and zoom; only Render changes the wireframe flag.
struct ViewerStateData {
  IDirect3D9* direct3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  HWND window = nullptr;
  ID3DXMesh* mesh = nullptr;
  float yaw = 0.0f;
  float pitch = 90.0f;  // radians, as the view starts
  float zoom = -20.0f;  // the camera's z position
  bool wireframe = false;
  // A user's mesh to show instead of the sphere (null: the sphere), owned by
  // whoever read it, and the view fitted to what is shown.
  const MeshFile* meshFile = nullptr;
  MeshFraming framing;
};

extern ViewerStateData ViewerState;
