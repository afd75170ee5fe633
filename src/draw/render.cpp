// One frame: camera, light and material, the W-key wireframe toggle, clear,
// the lit sphere under its rotation, the frame-vector lines and the overlay on
// top, present.
//
// No result of the device is tested here: a failing call leaves the order of
// the frame as it is, and the next frame makes the same calls again.
#include <bit>
#include <cstdint>

#include "draw.h"
#include "mesh_file.h"

namespace {

// pi/4 as the exact single-precision value the projection is built with.
constexpr float kFieldOfView = std::bit_cast<float>(std::uint32_t{0x3f490fdb});
constexpr int kWireframeKey = 0x57;  // 'W'
constexpr D3DCOLOR kBackground = 0x88888800;

}  // namespace

void SetupCamera() {
  const D3DXVECTOR3 eye(0.0f, 0.0f, ViewerState.zoom);
  const D3DXVECTOR3 target(0.0f, 0.0f, 0.0f);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &target, &up);
  ViewerState.device->SetTransform(D3DTS_VIEW, &view);

  // The aspect ratio stays 1.0 whatever the shape of the client area; the
  // planes are the sphere's 1 and 500, scaled with a user's mesh.
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, 1.0f, ViewerState.framing.nearPlane,
                             ViewerState.framing.farPlane);
  ViewerState.device->SetTransform(D3DTS_PROJECTION, &projection);
}

void SetupLight() {
  // A point light fixed in the world: it does not follow the sphere or the eye.
  D3DLIGHT9 light;
  ZeroMemory(&light, sizeof(light));
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  light.Specular = {0.1f, 0.1f, 0.1f, 0.0f};
  light.Ambient = {0.2f, 0.2f, 0.2f, 0.0f};
  // 30 in front of the sphere, reaching 100 (a scale of exactly 1); as far
  // from a user's mesh, for its size
  const float scale = ViewerState.framing.scale;
  light.Position = {0.0f, 0.0f, -30.0f * scale};
  light.Direction = {0.0f, 0.0f, 0.0f};
  light.Range = 100.0f * scale;
  light.Falloff = 0.0f;
  light.Attenuation0 = 1.0f;
  light.Attenuation1 = 0.0f;
  light.Attenuation2 = 0.0f;
  light.Theta = 0.0f;
  light.Phi = 0.0f;
  ViewerState.device->SetLight(0, &light);
  ViewerState.device->LightEnable(0, TRUE);

  // The lines of the previous frame left lighting off.
  ViewerState.device->SetRenderState(D3DRS_LIGHTING, TRUE);
  ViewerState.device->SetRenderState(D3DRS_AMBIENT, 0xff141414);
}

void SetupMaterial() {
  D3DMATERIAL9 material;
  ZeroMemory(&material, sizeof(material));
  material.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 0.0f};
  material.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
  material.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
  material.Power = 100.0f;
  ViewerState.device->SetMaterial(&material);
}

void DrawMesh() {
  D3DXMATRIX world;
  D3DXMatrixRotationYawPitchRoll(&world, ViewerState.yaw, ViewerState.pitch, 0.0f);
  if (ViewerState.meshFile != nullptr) {
    // a user's mesh turns about the centre of its bounding sphere: moved
    // there first, then turned
    D3DXMATRIX toCentre(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                        -ViewerState.framing.centre[0], -ViewerState.framing.centre[1],
                        -ViewerState.framing.centre[2], 1.0f);
    const D3DXMATRIX turn = world;
    D3DXMatrixMultiply(&world, &toCentre, &turn);
  }
  ViewerState.device->SetTransform(D3DTS_WORLD, &world);
  ViewerState.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  // a frame view may colour the surface instead
  if (!DrawMeshInView()) ViewerState.mesh->DrawSubset(0);
}

void Render() {
  IDirect3DDevice9* device = ViewerState.device;

  SetupCamera();
  SetupLight();
  SetupMaterial();

  // No edge detection: every frame in which W reads down flips the mode.
  if (GetKeyState(kWireframeKey) & 0x80) ViewerState.wireframe = !ViewerState.wireframe;
  device->SetRenderState(D3DRS_FILLMODE, ViewerState.wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
  device->BeginScene();

  DrawMesh();
  // the lines turn with the sphere: they use the world transform just set
  RenderNormalTangentBiNormal();

  DrawStatusText();
  DrawTriangleCount(device, static_cast<int>(ViewerState.mesh->GetNumFaces()));
  if (ViewerState.meshFile != nullptr) DrawMeshName(device, ViewerState.meshFile->name.c_str());
  DrawFrameRate(device);

  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}
