// A user's mesh read from a file, as plain arrays: what the viewer shows in
// place of its sphere. Wavefront OBJ (.obj) and glTF 2.0 (.gltf with its
// buffers, .glb) are read, by the Debian packages' tinyobjloader and tinygltf.
//
// What is kept: positions, the first texture-coordinate set and triangles.
// Polygons are fanned from their first corner. A vertex is one distinct
// position/uv pair as the file indexes it: in an OBJ one per `v/vt` pair the
// faces name, in the order of the position and then of the uv; in glTF every
// vertex of every triangle primitive as stored, primitive after primitive.
// The file's own normals, and glTF's TANGENT attribute, are kept beside them
// for comparison; the viewer never feeds them into its passes.
//
// Every failure is one line naming the file and what is wrong with it.
// Nothing here needs the graphics platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MeshFile {
  std::string path;  // as it was named
  std::string name;  // its last part, as the overlay shows it
  std::vector<float> positions;  // x, y, z a vertex
  std::vector<float> uvs;        // u, v a vertex
  std::vector<uint32_t> indices;  // three a triangle, each below VertexCount()
  // The file's own normals (x, y, z a vertex) and glTF tangents (x, y, z, w a
  // vertex), where every vertex has one; empty otherwise.
  std::vector<float> fileNormals;
  std::vector<float> fileTangents;

  size_t VertexCount() const { return positions.size() / 3; }
  size_t TriangleCount() const { return indices.size() / 3; }
};

// The most vertices, and the most triangles, one mesh may have: what the
// device draws in one call.
inline constexpr size_t kMaxMeshVertices = 0xFFFFF;
inline constexpr size_t kMaxMeshTriangles = 0xFFFFF;

// Another file a glTF names (its buffers), by the name as written in the
// file: true with its bytes, or false with the reason in `why`.
using MeshFileResolver =
    std::function<bool(const std::string& uri, std::vector<unsigned char>* bytes, std::string* why)>;

// Reads the file at `path` (a glTF's buffers beside it). False, with the one
// line in `error`, when it cannot be shown.
bool LoadMeshFile(const std::string& path, MeshFile* mesh, std::string* error);

// The same from bytes already read: `path` names the file in messages and
// gives its format by its ending; `resolve` finds a glTF's other files.
bool ParseMeshFile(const std::string& path, const unsigned char* data, size_t size,
                   const MeshFileResolver& resolve, MeshFile* mesh, std::string* error);

// `text` (a file's name) with every control character written as an escape
// (\n, \t, \xNN), as every message about a mesh file names it: one line.
std::string PrintableText(const std::string& text);

// The sphere around a mesh's positions: the centre of their bounding box and
// the distance from it to the farthest position (0 for a single point).
struct MeshBounds {
  float centre[3] = {0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
};
MeshBounds BoundingSphere(const MeshFile& mesh);
