// What the two mesh-file harnesses assert of any read, whatever the bytes:
// a failure is one line that names the file; a mesh read is one the passes
// and the device can take (counts within the device's, indices naming its
// vertices, finite positions, every array of its vertices' length), and the
// passes then run over it without reading past it.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "draw.h"
#include "fuzz_input.h"
#include "mesh_file.h"

inline void CheckMeshRead(bool read, const std::string& path, const MeshFile& mesh, const std::string& error) {
  if (!read) {
    FUZZ_CHECK(error.rfind(path + ": ", 0) == 0 && error.size() > path.size() + 2, "the error names no file: %s",
               error.c_str());
    FUZZ_CHECK(error.find('\n') == std::string::npos, "the error is more than one line: %s", error.c_str());
    FUZZ_CHECK(mesh.VertexCount() == 0 && mesh.indices.empty(), "a failed read left a mesh");
    return;
  }
  const size_t vertices = mesh.VertexCount();
  FUZZ_CHECK(mesh.positions.size() == 3 * vertices && mesh.uvs.size() == 2 * vertices, "arrays of other lengths");
  FUZZ_CHECK(mesh.fileNormals.empty() || mesh.fileNormals.size() == 3 * vertices, "file normals of another length");
  FUZZ_CHECK(mesh.fileTangents.empty() || mesh.fileTangents.size() == 4 * vertices, "file tangents of another length");
  FUZZ_CHECK(vertices > 0 && vertices <= kMaxMeshVertices, "%zu vertices", vertices);
  FUZZ_CHECK(mesh.indices.size() % 3 == 0 && mesh.TriangleCount() > 0 && mesh.TriangleCount() <= kMaxMeshTriangles,
             "%zu indices", mesh.indices.size());
  for (uint32_t index : mesh.indices) FUZZ_CHECK(index < vertices, "index %u of %zu vertices", index, vertices);
  for (float p : mesh.positions) FUZZ_CHECK(std::isfinite(p), "a position not finite");
  FUZZ_CHECK(mesh.name == path.substr(path.find_last_of("/\\") + 1), "the name is not the file's");

  // the passes' cores over it, as LoadMesh runs them on the device's copy
  std::vector<TangentVertex> prepared(vertices);
  for (size_t i = 0; i < vertices; ++i) {
    prepared[i].position = D3DXVECTOR3(mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]);
    prepared[i].u = mesh.uvs[2 * i];
    prepared[i].v = mesh.uvs[2 * i + 1];
  }
  const std::vector<DWORD> indices(mesh.indices.begin(), mesh.indices.end());
  CalcNormals32(prepared.data(), static_cast<int>(vertices), indices.data(), static_cast<int>(mesh.TriangleCount()));
  CalcTangents32(prepared.data(), static_cast<int>(vertices), indices.data(), static_cast<int>(mesh.TriangleCount()));
}
