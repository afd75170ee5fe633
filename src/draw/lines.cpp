// The frame-vector lines: for every vertex of the prepared mesh one line of
// unit length (a user's mesh: scaled to its size) from its position along its
// normal (green), its tangent (red) and its binormal (blue), drawn in the
// mesh's own coordinates under the world transform the mesh was drawn with.
//
// Every line is its own draw call from two records on the stack, with its own
// state calls before it: no vertex buffer, no allocation.
#include <cstddef>

#include "draw.h"

namespace {

constexpr const char* kFile = ".\\draw";

static_assert(COLOURED_LAYOUT == 0x42);
static_assert(sizeof(ColouredVertex) == 16 && offsetof(ColouredVertex, colour) == 12);

}  // namespace

void UseVertexColourUnlit(IDirect3DDevice9* device) {
  // unlit, and stage 0 passes the vertex colour through unchanged
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTexture(0, nullptr);
  device->SetFVF(COLOURED_LAYOUT);
}

void DrawLine(IDirect3DDevice9* device, float x1, float y1, float z1, float x2, float y2, float z2,
              D3DCOLOR colour) {
  UseVertexColourUnlit(device);
  const ColouredVertex ends[2] = {{x1, y1, z1, colour}, {x2, y2, z2, colour}};
  device->DrawPrimitiveUP(D3DPT_LINELIST, 1, ends, sizeof(ColouredVertex));
}

void DrawLine(IDirect3DDevice9* device, D3DXVECTOR3 start, D3DXVECTOR3 end, D3DCOLOR colour) {
  DrawLine(device, start.x, start.y, start.z, end.x, end.y, end.z, colour);
}

template <D3DXVECTOR3 TangentVertex::*Field, D3DCOLOR Colour>
void DrawVertexVectors(const TangentVertex* vertices, int count) {
  // the sphere's unit length (a factor of exactly 1), or as long for a user's
  // mesh, for its size, as the sphere's are for its own
  const float length = ViewerState.framing.lineLength;
  for (int i = 0; i < count; ++i) {
    const TangentVertex& vertex = vertices[i];
    DrawLine(ViewerState.device, vertex.position, vertex.position + vertex.*Field * length, Colour);
  }
}

template void DrawVertexVectors<&TangentVertex::normal, kNormalColour>(const TangentVertex*, int);
template void DrawVertexVectors<&TangentVertex::tangent, kTangentColour>(const TangentVertex*, int);
template void DrawVertexVectors<&TangentVertex::binormal, kBinormalColour>(const TangentVertex*,
                                                                           int);

void RenderNormalTangentBiNormal() {
  ID3DXMesh* mesh = ViewerState.mesh;

  void* data = nullptr;
  if (mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &data) != 0) {
    // no lines this frame, and nothing to unlock
    ShowError("Error Locking Vertex Buffer", kFile, "RenderNormalTangentBiNormal", __LINE__);
    return;
  }
  const auto* vertices = static_cast<const TangentVertex*>(data);
  // a frame view draws them its own way
  if (!FrameView.IsDefault()) {
    DrawLinesInView(vertices, static_cast<int>(mesh->GetNumVertices()));
    mesh->UnlockVertexBuffer();
    return;
  }

  // one pass per vector, in the order of the legend's colours
  DrawVertexVectors<&TangentVertex::normal, kNormalColour>(
      vertices, static_cast<int>(mesh->GetNumVertices()));
  DrawVertexVectors<&TangentVertex::tangent, kTangentColour>(
      vertices, static_cast<int>(mesh->GetNumVertices()));
  DrawVertexVectors<&TangentVertex::binormal, kBinormalColour>(
      vertices, static_cast<int>(mesh->GetNumVertices()));

  mesh->UnlockVertexBuffer();
}
