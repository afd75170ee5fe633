// The bench's grid: a side x side sheet of vertices, two faces a square,
// gently curved so that face normals and tangents differ face to face. The
// tests check the wide normal pass on it too.
#pragma once

#include <cmath>
#include <vector>

#include "vertex.h"

struct GridMesh {
  std::vector<TangentVertex> vertices;
  std::vector<WORD> indices;
  int vertexCount() const { return static_cast<int>(vertices.size()); }
  int faceCount() const { return static_cast<int>(indices.size() / 3); }
};

inline GridMesh MakeGrid(int side) {
  GridMesh mesh;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const float x = static_cast<float>(column), z = static_cast<float>(row);
      const float y = std::sin(x * 0.1f) * std::cos(z * 0.13f);
      const float u = x / static_cast<float>(side - 1), v = z / static_cast<float>(side - 1);
      mesh.vertices.push_back(TangentVertex{{x, y, z}, {0, 1, 0}, u, v, {}, {}});
    }
  }
  for (int row = 0; row + 1 < side; ++row) {
    for (int column = 0; column + 1 < side; ++column) {
      const WORD a = static_cast<WORD>(row * side + column), b = static_cast<WORD>(a + 1);
      const WORD c = static_cast<WORD>(a + side), d = static_cast<WORD>(c + 1);
      mesh.indices.insert(mesh.indices.end(), {a, c, d, a, d, b});
    }
  }
  return mesh;
}
