// Mesh preparation: the sphere, converted to the TangentVertex layout, with
// its normals, binormals and tangents computed into it.
#include "draw.h"
#include "xsphere.h"

bool LoadMesh() {
  ID3DXMesh* sphere = nullptr;
  if (!BuildSphereMesh(ViewerState.device, &sphere)) {
    if (sphere != nullptr) sphere->Release();
    ShowError("Failed in LoadMesh()", ".\\draw", "LoadMesh", __LINE__);
    return false;
  }

  // the sphere is only the source of the conversion: it goes whatever the result
  const HRESULT converted = sphere->CloneMeshFVF(D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, ViewerState.device,
                                                 &ViewerState.mesh);
  sphere->Release();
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
  return true;
}
