// glTF 2.0, as JSON with its buffers (.gltf) or as one binary file (.glb),
// parsed by tinygltf (Debian's libtinygltf-dev, its JSON by nlohmann-json).
//
// Every triangle primitive of every mesh is read as stored, one after the
// other: its POSITION, TEXCOORD_0, and where present its NORMAL and TANGENT,
// with its indices (or none: the vertices in order). Strips and fans become
// triangles as glTF defines them; points and lines are left out. Node
// transforms are not applied: the positions are the file's numbers. Images
// are neither fetched nor decoded, and the library never touches the file
// system: every other file a glTF names comes through the caller's resolver.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
// the library's writer uses file streams even without its file callbacks
#include <fstream>
#include <tiny_gltf.h>

#include <cstring>
#include <limits>

#include "mesh_file/formats.h"

namespace mesh_file {
namespace {

// The resolver behind the library's file callbacks, and the last reason it gave.
struct Files {
  const MeshFileResolver* resolve;
  std::string why;
};

bool AnyFileExists(const std::string&, void*) { return true; }  // the read says whether it does
std::string SameName(const std::string& name, void*) { return name; }
bool ReadOther(std::vector<unsigned char>* bytes, std::string* why, const std::string& name, void* user) {
  auto* files = static_cast<Files*>(user);
  const bool resolvable = files->resolve != nullptr && *files->resolve;
  if (!resolvable) *why = "no file beside it can be read";
  if (!resolvable || !(*files->resolve)(name, bytes, why)) {
    files->why = PrintableText(name) + ": " + *why;
    return false;
  }
  return true;
}
bool WriteNothing(std::string* why, const std::string&, const std::vector<unsigned char>&, void*) {
  *why = "not written";
  return false;
}
// images are kept as the file has them, never decoded
bool KeepImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
               void*) {
  return true;
}

std::string Where(size_t mesh, size_t primitive) {
  return "mesh " + std::to_string(mesh) + ", primitive " + std::to_string(primitive);
}

// Accessor `index`, or null, with `what`, for one the file does not have.
const tinygltf::Accessor* AccessorOf(const tinygltf::Model& model, int index, std::string* what) {
  if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
    *what = "names accessor " + std::to_string(index) + ", which the file does not have";
    return nullptr;
  }
  return &model.accessors[static_cast<size_t>(index)];
}

// The bytes of accessor `index`: where its first element starts, the distance
// between elements and their count; false, with `what`, for an accessor that
// does not lie inside its buffer.
struct View {
  const unsigned char* first = nullptr;
  size_t stride = 0;
  size_t count = 0;
};

bool ViewOf(const tinygltf::Model& model, int index, const tinygltf::Accessor& accessor, size_t elementSize,
            View* view, std::string* what) {
  if (accessor.sparse.isSparse) {
    *what = "uses a sparse accessor, which this program does not read";
    return false;
  }
  if (accessor.bufferView < 0 || static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
    *what = "accessor " + std::to_string(index) + " has no buffer view";
    return false;
  }
  const tinygltf::BufferView& bufferView = model.bufferViews[accessor.bufferView];
  if (bufferView.buffer < 0 || static_cast<size_t>(bufferView.buffer) >= model.buffers.size()) {
    *what = "buffer view " + std::to_string(accessor.bufferView) + " names no buffer";
    return false;
  }
  const std::vector<unsigned char>& data = model.buffers[bufferView.buffer].data;
  const size_t stride = bufferView.byteStride != 0 ? bufferView.byteStride : elementSize;
  // every sum below stays far from overflowing: each term is checked against
  // the buffer's size first
  const size_t size = data.size();
  const bool inside = bufferView.byteOffset <= size && bufferView.byteLength <= size - bufferView.byteOffset &&
                      accessor.byteOffset <= bufferView.byteLength && stride >= elementSize &&
                      accessor.count <= size;
  if (!inside) {
    *what = "accessor " + std::to_string(index) + " lies outside its buffer";
    return false;
  }
  const size_t room = bufferView.byteLength - accessor.byteOffset;
  if (accessor.count > 0 && (room < elementSize || (accessor.count - 1) > (room - elementSize) / stride)) {
    *what = "accessor " + std::to_string(index) + " lies outside its buffer";
    return false;
  }
  view->first = data.data() + bufferView.byteOffset + accessor.byteOffset;
  view->stride = stride;
  view->count = accessor.count;
  return true;
}

// `components` floats an element from accessor `index` onto the end of `out`;
// texture coordinates may also be normalised unsigned bytes or shorts.
bool AppendFloats(const tinygltf::Model& model, int index, int type, int components, bool normalisedToo,
                  std::vector<float>* out, size_t* count, std::string* what) {
  const tinygltf::Accessor* found = AccessorOf(model, index, what);
  if (found == nullptr) return false;
  const tinygltf::Accessor& accessor = *found;
  size_t componentSize = 4;
  if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
    componentSize = 4;
  } else if (normalisedToo && accessor.normalized &&
             accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
    componentSize = 1;
  } else if (normalisedToo && accessor.normalized &&
             accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
    componentSize = 2;
  } else {
    *what = "accessor " + std::to_string(index) + " has a component type this program does not read";
    return false;
  }
  if (accessor.type != type) {
    *what = "accessor " + std::to_string(index) + " has the wrong type for its attribute";
    return false;
  }
  View view;
  if (!ViewOf(model, index, accessor, componentSize * components, &view, what)) return false;
  const size_t start = out->size();
  out->resize(start + view.count * components);
  float* to = out->data() + start;
  for (size_t e = 0; e < view.count; ++e) {
    const unsigned char* from = view.first + e * view.stride;
    for (int c = 0; c < components; ++c) {
      float value = 0.0f;
      if (componentSize == 4) {
        std::memcpy(&value, from + 4 * c, 4);
      } else if (componentSize == 1) {
        value = static_cast<float>(from[c]) / 255.0f;
      } else {
        uint16_t raw = 0;
        std::memcpy(&raw, from + 2 * c, 2);
        value = static_cast<float>(raw) / 65535.0f;
      }
      *to++ = value;
    }
  }
  *count = view.count;
  return true;
}

// The primitive's vertex numbers, as its indices give them or in order.
bool CornerList(const tinygltf::Model& model, const tinygltf::Primitive& primitive, size_t vertices,
                std::vector<uint32_t>* corners, std::string* what) {
  corners->clear();
  if (primitive.indices < 0) {
    corners->resize(vertices);
    for (size_t i = 0; i < vertices; ++i) (*corners)[i] = static_cast<uint32_t>(i);
    return true;
  }
  const tinygltf::Accessor* found = AccessorOf(model, primitive.indices, what);
  if (found == nullptr) return false;
  const tinygltf::Accessor& accessor = *found;
  size_t size = 0;
  switch (accessor.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: size = 1; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: size = 2; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: size = 4; break;
    default:
      *what = "its indices are not unsigned integers";
      return false;
  }
  if (accessor.type != TINYGLTF_TYPE_SCALAR) {
    *what = "its indices are not scalars";
    return false;
  }
  View view;
  if (!ViewOf(model, primitive.indices, accessor, size, &view, what)) return false;
  corners->resize(view.count);
  for (size_t i = 0; i < view.count; ++i) {
    const unsigned char* from = view.first + i * view.stride;
    uint32_t value = 0;
    if (size == 1) {
      value = from[0];
    } else if (size == 2) {
      uint16_t raw = 0;
      std::memcpy(&raw, from, 2);
      value = raw;
    } else {
      std::memcpy(&value, from, 4);
    }
    if (value >= vertices) {
      *what = "index " + std::to_string(i) + " names vertex " + std::to_string(value) + ", but it has only " +
              std::to_string(vertices);
      return false;
    }
    (*corners)[i] = value;
  }
  return true;
}

int Attribute(const tinygltf::Primitive& primitive, const char* name) {
  const auto found = primitive.attributes.find(name);
  return found == primitive.attributes.end() ? -1 : found->second;
}

}  // namespace

bool ReadGltf(const unsigned char* data, size_t size, bool binary, const MeshFileResolver& resolve,
              MeshFile* mesh, std::string* what) {
  if (size > std::numeric_limits<unsigned int>::max()) {
    *what = "too big for the glTF loader (4 GiB or more)";
    return false;
  }
  static const unsigned char kEmpty = 0;
  if (data == nullptr) data = &kEmpty, size = 0;
  Files files{&resolve, {}};
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks({AnyFileExists, SameName, ReadOther, WriteNothing, &files});
  loader.SetImageLoader(KeepImage, nullptr);
  tinygltf::Model model;
  std::string failure, warning;
  const unsigned int length = static_cast<unsigned int>(size);
  const bool parsed =
      binary ? loader.LoadBinaryFromMemory(&model, &failure, &warning, data, length, "")
             : loader.LoadASCIIFromString(&model, &failure, &warning, reinterpret_cast<const char*>(data), length, "");
  if (!parsed) {
    *what = !files.why.empty() ? "cannot read a file it names: " + files.why
                               : "malformed glTF: " + FirstLine(failure.empty() ? warning : failure);
    return false;
  }
  for (const std::string& extension : model.extensionsRequired) {
    *what = "needs the glTF extension " + extension + ", which this program does not read";
    return false;
  }

  bool allNormals = true, allTangents = true;
  std::vector<uint32_t> corners;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const std::vector<tinygltf::Primitive>& primitives = model.meshes[m].primitives;
    for (size_t p = 0; p < primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = primitives[p];
      const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
      if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
          mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        continue;  // points and lines have no faces
      }
      std::string why;
      const int position = Attribute(primitive, "POSITION");
      if (position < 0) {
        *what = Where(m, p) + " has no positions (POSITION)";
        return false;
      }
      const int uv = Attribute(primitive, "TEXCOORD_0");
      if (uv < 0) {
        *what = "no texture coordinates (TEXCOORD_0) in " + Where(m, p) + ": the frames are computed from u and v";
        return false;
      }
      const size_t base = mesh->VertexCount();
      size_t vertices = 0, uvs = 0;
      if (!AppendFloats(model, position, TINYGLTF_TYPE_VEC3, 3, false, &mesh->positions, &vertices, &why) ||
          !AppendFloats(model, uv, TINYGLTF_TYPE_VEC2, 2, true, &mesh->uvs, &uvs, &why)) {
        *what = Where(m, p) + ": " + why;
        return false;
      }
      if (uvs != vertices) {
        *what = Where(m, p) + " has " + std::to_string(vertices) + " positions but " + std::to_string(uvs) +
                " texture coordinates";
        return false;
      }
      if (base + vertices > kMaxMeshVertices) {
        *what = "more than " + std::to_string(kMaxMeshVertices) + " vertices: too big for the device";
        return false;
      }
      // the file's own vectors, kept only where every vertex has one
      const int normal = Attribute(primitive, "NORMAL");
      const int tangent = Attribute(primitive, "TANGENT");
      size_t got = 0;
      allNormals = allNormals && normal >= 0 &&
                   AppendFloats(model, normal, TINYGLTF_TYPE_VEC3, 3, false, &mesh->fileNormals, &got, &why) &&
                   got == vertices;
      allTangents = allTangents && tangent >= 0 &&
                    AppendFloats(model, tangent, TINYGLTF_TYPE_VEC4, 4, false, &mesh->fileTangents, &got, &why) &&
                    got == vertices;

      if (!CornerList(model, primitive, vertices, &corners, &why)) {
        *what = Where(m, p) + ": " + why;
        return false;
      }
      const size_t n = corners.size();
      auto add = [&](size_t a, size_t b, size_t c) {
        mesh->indices.push_back(static_cast<uint32_t>(base + corners[a]));
        mesh->indices.push_back(static_cast<uint32_t>(base + corners[b]));
        mesh->indices.push_back(static_cast<uint32_t>(base + corners[c]));
      };
      if (mode == TINYGLTF_MODE_TRIANGLES) {
        for (size_t i = 0; i + 2 < n; i += 3) add(i, i + 1, i + 2);
      } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // every other triangle turned round, to keep the strip's winding
        for (size_t i = 0; i + 2 < n; ++i) (i % 2 == 0) ? add(i, i + 1, i + 2) : add(i + 1, i, i + 2);
      } else {
        for (size_t i = 1; i + 1 < n; ++i) add(0, i, i + 1);
      }
      if (mesh->TriangleCount() > kMaxMeshTriangles) {
        *what = "more than " + std::to_string(kMaxMeshTriangles) + " triangles: too big for the device";
        return false;
      }
    }
  }
  if (!allNormals) mesh->fileNormals.clear();
  if (!allTangents) mesh->fileTangents.clear();
  return true;
}

}  // namespace mesh_file
