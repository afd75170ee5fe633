// Mesh preparation: the sphere, or a user's mesh read from a file, converted
// to the TangentVertex layout, with its normals, binormals and tangents
// computed into it by the same passes.
#include <algorithm>
#include <cstring>
#include <string>

#include "draw.h"
#include "mesh_file.h"
#include "xsphere.h"

namespace {

// The sphere's radius, which its view is made for.
constexpr float kSphereRadius = 5.0f;
// A scale far enough from 0 and from the largest float that every scaled
// value of the view (the far plane is 500 of it) stays a finite, normal number.
constexpr float kSmallestScale = 1e-20f;
constexpr float kLargestScale = 1e20f;

// The view fitted to a user's mesh: the sphere's, scaled by the mesh's
// bounding radius over the sphere's, about the centre of its bounding sphere.
MeshFraming FramingOf(const MeshFile& file) {
  const MeshBounds bounds = BoundingSphere(file);
  MeshFraming framing;
  std::copy_n(bounds.centre, 3, framing.centre);
  // a mesh of one point has no size: it gets the sphere's
  const float scale = bounds.radius > 0.0f ? bounds.radius / kSphereRadius : 1.0f;
  framing.scale = std::clamp(scale, kSmallestScale, kLargestScale);
  framing.startZoom = -20.0f * framing.scale;
  framing.zoomStep = 0.1f * framing.scale;
  framing.lineLength = framing.scale;
  framing.nearPlane = framing.scale;
  framing.farPlane = 500.0f * framing.scale;
  return framing;
}

// A report of a user's mesh names its file.
void ReportFile(const MeshFile& file, const char* what, int line) {
  const std::string message = PrintableText(file.path) + ": " + what;
  ShowError(message.c_str(), ".\\draw", "LoadMesh", line);
}

// The user's mesh in the sphere's layout, as the sphere builder makes the
// sphere: positions and texture coordinates from the file, white, and normals
// of zero that the normal pass replaces. More than 65,536 vertices take 32-bit
// indices. False after a report; a mesh made is left in `*mesh` to release.
bool BuildFileMesh(const MeshFile& file, IDirect3DDevice9* device, ID3DXMesh** mesh) {
  const DWORD vertices = static_cast<DWORD>(file.VertexCount());
  const DWORD faces = static_cast<DWORD>(file.TriangleCount());
  const bool wide = vertices > 65536;
  if (D3DXCreateMeshFVF(faces, vertices, D3DXMESH_SYSTEMMEM | (wide ? D3DXMESH_32BIT : 0), SPHERE_LAYOUT, device,
                        mesh) != 0) {
    const std::string what = "the device cannot hold its " + std::to_string(vertices) + " vertices and " +
                             std::to_string(faces) + " triangles";
    ReportFile(file, what.c_str(), __LINE__);
    return false;
  }
  void* indexData = nullptr;
  void* vertexData = nullptr;
  const bool indicesLocked = (*mesh)->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &indexData) == 0;
  const bool verticesLocked = (*mesh)->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &vertexData) == 0;
  if (!indicesLocked || !verticesLocked) {
    if (verticesLocked) (*mesh)->UnlockVertexBuffer();
    if (indicesLocked) (*mesh)->UnlockIndexBuffer();
    ReportFile(file, "its mesh could not be locked to be filled", __LINE__);
    return false;
  }
  auto* out = static_cast<SphereVertex*>(vertexData);
  for (DWORD i = 0; i < vertices; ++i) {
    const float* p = &file.positions[3 * static_cast<size_t>(i)];
    const float* uv = &file.uvs[2 * static_cast<size_t>(i)];
    out[i].position = D3DXVECTOR3(p[0], p[1], p[2]);
    out[i].normal = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    out[i].diffuse = 0xFFFFFFFF;
    out[i].u = uv[0];
    out[i].v = uv[1];
  }
  if (wide) {
    std::copy(file.indices.begin(), file.indices.end(), static_cast<DWORD*>(indexData));
  } else {
    std::transform(file.indices.begin(), file.indices.end(), static_cast<WORD*>(indexData),
                   [](uint32_t index) { return static_cast<WORD>(index); });
  }
  (*mesh)->UnlockVertexBuffer();
  (*mesh)->UnlockIndexBuffer();
  return true;
}

}  // namespace

bool LoadMesh() {
  const MeshFile* file = ViewerState.meshFile;
  ID3DXMesh* source = nullptr;
  const bool built = file != nullptr ? BuildFileMesh(*file, ViewerState.device, &source)
                                     : BuildSphereMesh(ViewerState.device, &source);
  if (!built) {
    if (source != nullptr) source->Release();
    ShowError("Failed in LoadMesh()", ".\\draw", "LoadMesh", __LINE__);
    return false;
  }

  // the source is only what the conversion reads: it goes whatever the
  // result; a user's mesh keeps its index width
  const DWORD options = D3DXMESH_SYSTEMMEM | (source->GetOptions() & D3DXMESH_32BIT);
  const HRESULT converted = source->CloneMeshFVF(options, TANGENT_LAYOUT, ViewerState.device, &ViewerState.mesh);
  source->Release();
  if (converted != 0) {
    ShowError("Failed in LoadMesh()", ".\\draw", "LoadMesh", __LINE__);
    return false;
  }

  // a failed pass has made its own report; the mesh is still drawable
  MyComputeNormals(ViewerState.mesh);
  MyComputeTangents(ViewerState.mesh);

  if (ViewerState.mesh->GetNumBytesPerVertex() != sizeof(TangentVertex)) {
    ShowError("Vertex Size MisAlignment Error", ".\\draw", "LoadMesh", __LINE__);
    return false;
  }
  // the view is made for what is shown: the sphere's own, or fitted to the file
  ViewerState.framing = file != nullptr ? FramingOf(*file) : MeshFraming{};
  if (file != nullptr) ViewerState.zoom = ViewerState.framing.startZoom;
  return true;
}
