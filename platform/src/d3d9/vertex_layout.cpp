// Layout codes to offsets and sizes, table by table.
#include "d3d9/vertex_layout.h"

namespace standin::internal {

namespace {

// Position codes (the bits of D3DFVF_POSITION_MASK) and the bytes each puts
// at the start of a vertex.
struct PositionCode {
  DWORD code;
  UINT bytes;
  PositionKind kind;
  UINT blendWeights;
};
constexpr PositionCode kPositionCodes[] = {
    {0x0000, 0, PositionKind::None, 0},      // no position
    {0x0002, 12, PositionKind::Xyz, 0},      // D3DFVF_XYZ: x, y, z
    {0x0004, 16, PositionKind::XyzRhw, 0},   // D3DFVF_XYZRHW: x, y, z, rhw
    {0x0006, 16, PositionKind::Blended, 1},  // D3DFVF_XYZB1
    {0x0008, 20, PositionKind::Blended, 2},  // D3DFVF_XYZB2
    {0x000A, 24, PositionKind::Blended, 3},  // D3DFVF_XYZB3
    {0x000C, 28, PositionKind::Blended, 4},  // D3DFVF_XYZB4
    {0x000E, 32, PositionKind::Blended, 5},  // D3DFVF_XYZB5
    {0x4002, 16, PositionKind::XyzW, 0},     // D3DFVF_XYZW: x, y, z, w
};

// The fields after the position, one flag each, in the order they follow it.
struct FieldCode {
  DWORD flag;
  UINT bytes;
  UINT VertexLayout::*offset;
};
constexpr FieldCode kFieldCodes[] = {
    {D3DFVF_NORMAL, 12, &VertexLayout::normal},     // nx, ny, nz
    {D3DFVF_PSIZE, 4, &VertexLayout::pointSize},    // one float
    {D3DFVF_DIFFUSE, 4, &VertexLayout::diffuse},    // D3DCOLOR
    {D3DFVF_SPECULAR, 4, &VertexLayout::specular},  // D3DCOLOR
};

// Floats in texture set i by its two-bit size code at bits 16 + 2i.
constexpr UINT kTextureSetFloats[4] = {
    2,  // D3DFVF_TEXTUREFORMAT2
    3,  // D3DFVF_TEXTUREFORMAT3
    4,  // D3DFVF_TEXTUREFORMAT4
    1,  // D3DFVF_TEXTUREFORMAT1
};

// Everything else (D3DFVF_RESERVED0, the LASTBETA bits) has no layout here.
constexpr DWORD kUnderstoodBits = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
                                  D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u;

}  // namespace

bool DecodeVertexLayout(DWORD fvf, VertexLayout* layout) {
  if ((fvf & ~kUnderstoodBits) != 0) return false;
  const PositionCode* position = nullptr;
  for (const PositionCode& entry : kPositionCodes) {
    if (entry.code == (fvf & D3DFVF_POSITION_MASK)) position = &entry;
  }
  if (position == nullptr) return false;
  const DWORD textureSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (textureSets > kMaxTextureSets) return false;

  VertexLayout out;
  out.fvf = fvf;
  out.positionKind = position->kind;
  UINT offset = 0;
  if (position->bytes > 0) {
    out.position = 0;
    offset = 12;
    if (position->kind == PositionKind::XyzRhw || position->kind == PositionKind::XyzW) {
      out.extra = offset;
      offset += 4;
    }
    if (position->blendWeights > 0) {
      out.blendWeights = offset;
      out.blendWeightCount = position->blendWeights;
      offset += 4 * position->blendWeights;
    }
  }
  for (const FieldCode& field : kFieldCodes) {
    if (fvf & field.flag) {
      out.*field.offset = offset;
      offset += field.bytes;
    }
  }
  out.textureSetCount = textureSets;
  for (DWORD i = 0; i < textureSets; ++i) {
    out.textureSet[i] = offset;
    out.textureSetFloats[i] = kTextureSetFloats[(fvf >> (16 + 2 * i)) & 3];
    offset += 4 * out.textureSetFloats[i];
  }
  out.size = offset;
  *layout = out;
  return true;
}

}  // namespace standin::internal
