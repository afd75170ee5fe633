// Flexible vertex format layout codes, decoded in one place for the device
// (which draws from them) and for D3DX (which sizes, fills and converts mesh
// vertices by them).
//
// Provided: the byte offset of every field a layout code names, its kind of
// position, and the vertex size, laid out field by field in the platform's
// order: position (with rhw or w, then blend weights), normal, point size,
// diffuse, specular, texture sets.
// Left out: the LASTBETA variants of blend weights and vertex declarations;
// a code using them, a reserved bit, an unknown position code or more than
// eight texture sets has no layout.
// Depends on: the layout-code constants of d3d9.h only.
#pragma once

#include <array>

#include "d3d9.h"

namespace standin::internal {

constexpr UINT kMaxTextureSets = 8;

// The offset of a field the layout does not have.
constexpr UINT kAbsent = ~0u;

enum class PositionKind {
  None,     // no position at all
  Xyz,      // x, y, z: transformed by the device
  XyzRhw,   // x, y in pixels, z depth, rhw: already on the screen
  XyzW,     // x, y, z, w
  Blended,  // x, y, z and 1 to 5 blend weights
};

struct VertexLayout {
  DWORD fvf = 0;
  UINT size = 0;  // bytes per vertex
  PositionKind positionKind = PositionKind::None;
  UINT position = kAbsent;  // x, y, z
  UINT extra = kAbsent;     // the rhw or w float after x, y, z
  UINT blendWeights = kAbsent;
  UINT blendWeightCount = 0;
  UINT normal = kAbsent;
  UINT pointSize = kAbsent;
  UINT diffuse = kAbsent;   // a D3DCOLOR
  UINT specular = kAbsent;  // a D3DCOLOR
  UINT textureSetCount = 0;
  std::array<UINT, kMaxTextureSets> textureSet{};        // offsets
  std::array<UINT, kMaxTextureSets> textureSetFloats{};  // 1 to 4 floats each

  bool Pretransformed() const { return positionKind == PositionKind::XyzRhw; }
};

// Lays out the vertex a code describes; false (and `layout` untouched) for a
// code that has no layout.
bool DecodeVertexLayout(DWORD fvf, VertexLayout* layout);

}  // namespace standin::internal
