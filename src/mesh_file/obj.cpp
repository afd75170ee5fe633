// Wavefront OBJ, parsed by tinyobjloader (Debian's libtinyobjloader-dev,
// compiled here with the program's own floating-point flags).
//
// The loader is asked for the polygons as written, and this reader fans each
// one from its first corner: no choice of diagonal, no arithmetic on the
// positions. Materials (mtllib) are not read. Every `v/vt` pair the faces name
// is one vertex, numbered in the order of the position and, for a position
// with several uvs, of the uv; a file that writes one `vt` per `v` and names
// them in pairs (f 1/1 2/2 3/3) keeps its own vertex order.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#include <algorithm>
#include <istream>
#include <streambuf>

#include "mesh_file/formats.h"

namespace mesh_file {
namespace {

// The file's bytes as the stream the loader reads, without a copy.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(const unsigned char* data, size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }
};

}  // namespace

bool ReadObj(const unsigned char* data, size_t size, MeshFile* mesh, std::string* what) {
  static const unsigned char kEmpty = 0;
  MemoryBuffer buffer(data != nullptr ? data : &kEmpty, data != nullptr ? size : 0);
  std::istream stream(&buffer);
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warning, failure;
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &failure, &stream, nullptr, false)) {
    *what = "malformed OBJ: " + FirstLine(failure.empty() ? warning : failure);
    return false;
  }
  // what the rest needs of the loader's arrays; the file's own v, vt, vn
  // and faces are freed as soon as they are used
  const size_t positions = attrib.vertices.size() / 3;
  const size_t texcoords = attrib.texcoords.size() / 2;
  const size_t normals = attrib.normals.size() / 3;

  // every corner, checked, and how many name each position
  size_t corners = 0, faces = 0, triangles = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    size_t written = 0;
    for (unsigned char n : shape.mesh.num_face_vertices) {
      written += n;
      triangles += n >= 3 ? n - 2 : 0;
    }
    // the loader counts a face's corners in a byte
    if (written != shape.mesh.indices.size()) {
      *what = "a face has more than 255 corners, which the OBJ loader cannot count";
      return false;
    }
    corners += written;
    faces += shape.mesh.num_face_vertices.size();
  }
  if (faces == 0) {
    *what = "no triangles";
    return false;
  }
  std::vector<uint32_t> named(positions + 1, 0);
  size_t face = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    size_t at = 0;
    for (unsigned char n : shape.mesh.num_face_vertices) {
      for (size_t k = 0; k < n; ++k) {
        const tinyobj::index_t& corner = shape.mesh.indices[at + k];
        if (corner.vertex_index < 0 || static_cast<size_t>(corner.vertex_index) >= positions) {
          *what = "face " + std::to_string(face + 1) + " names a position (v) the file does not have; it has " +
                  std::to_string(positions);
          return false;
        }
        if (corner.texcoord_index < 0) {
          *what = texcoords == 0
                      ? std::string("no texture coordinates (vt): the frames are computed from u and v")
                      : "no texture coordinates at a corner of face " + std::to_string(face + 1) +
                            ": the frames are computed from u and v";
          return false;
        }
        if (static_cast<size_t>(corner.texcoord_index) >= texcoords) {
          *what = "face " + std::to_string(face + 1) +
                  " names a texture coordinate (vt) the file does not have; it has " + std::to_string(texcoords);
          return false;
        }
        ++named[corner.vertex_index];
      }
      at += n;
      ++face;
    }
  }

  // the uvs each position is named with, sorted, one entry each
  std::vector<uint32_t> first(positions + 1, 0);
  for (size_t p = 0; p < positions; ++p) first[p + 1] = first[p] + named[p];
  std::vector<uint32_t> uvOf(corners);
  std::fill(named.begin(), named.end(), 0);
  for (const tinyobj::shape_t& shape : shapes) {
    for (const tinyobj::index_t& corner : shape.mesh.indices) {
      const size_t p = static_cast<size_t>(corner.vertex_index);
      uvOf[first[p] + named[p]++] = static_cast<uint32_t>(corner.texcoord_index);
    }
  }
  // vertexBase[p]: the number of the first vertex at position p
  std::vector<uint32_t> distinct(positions, 0), vertexBase(positions + 1, 0);
  for (size_t p = 0; p < positions; ++p) {
    uint32_t* begin = uvOf.data() + first[p];
    uint32_t* end = uvOf.data() + first[p + 1];
    std::sort(begin, end);
    distinct[p] = static_cast<uint32_t>(std::unique(begin, end) - begin);
    vertexBase[p + 1] = vertexBase[p] + distinct[p];
  }
  const size_t vertices = vertexBase[positions];
  mesh->positions.resize(3 * vertices);
  mesh->uvs.resize(2 * vertices);
  for (size_t p = 0; p < positions; ++p) {
    for (uint32_t k = 0; k < distinct[p]; ++k) {
      const size_t vertex = vertexBase[p] + k;
      const size_t uv = uvOf[first[p] + k];
      std::copy_n(&attrib.vertices[3 * p], 3, &mesh->positions[3 * vertex]);
      std::copy_n(&attrib.texcoords[2 * uv], 2, &mesh->uvs[2 * vertex]);
    }
  }

  // the triangles, each polygon fanned from its first corner; the file's
  // normal of a vertex is the one its first corner names
  auto vertexOf = [&](const tinyobj::index_t& corner) {
    const size_t p = static_cast<size_t>(corner.vertex_index);
    const uint32_t* begin = uvOf.data() + first[p];
    const uint32_t* at = std::lower_bound(begin, begin + distinct[p], static_cast<uint32_t>(corner.texcoord_index));
    return static_cast<uint32_t>(vertexBase[p] + (at - begin));
  };
  mesh->indices.reserve(3 * triangles);
  std::vector<int> normalOf(vertices, -2);  // -2: not named yet; -1: named without one
  bool allNormals = normals > 0;
  for (const tinyobj::shape_t& shape : shapes) {
    size_t at = 0;
    for (unsigned char n : shape.mesh.num_face_vertices) {
      const tinyobj::index_t* polygon = &shape.mesh.indices[at];
      for (size_t k = 0; k < n; ++k) {
        const uint32_t vertex = vertexOf(polygon[k]);
        if (normalOf[vertex] == -2) {
          const int normal = polygon[k].normal_index;
          normalOf[vertex] = normal >= 0 && static_cast<size_t>(normal) < normals ? normal : -1;
          if (normalOf[vertex] < 0) allNormals = false;
        }
      }
      for (size_t k = 2; k < n; ++k) {
        mesh->indices.push_back(vertexOf(polygon[0]));
        mesh->indices.push_back(vertexOf(polygon[k - 1]));
        mesh->indices.push_back(vertexOf(polygon[k]));
      }
      at += n;
    }
  }
  if (allNormals) {
    mesh->fileNormals.resize(3 * vertices);
    for (size_t v = 0; v < vertices; ++v) {
      std::copy_n(&attrib.normals[3 * static_cast<size_t>(normalOf[v])], 3, &mesh->fileNormals[3 * v]);
    }
  }
  return true;
}

}  // namespace mesh_file
