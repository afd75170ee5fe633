// The glTF reader (src/mesh_file/gltf.cpp, over tinygltf) on any bytes: a
// .glb when they start with its magic "glTF", a .gltf otherwise. What comes
// after the first "\0BIN\0" in the input is the file every name the document
// gives resolves to (its buffers); without it no other file can be read.
// Asserted beyond what the sanitizers see: see mesh_file_check.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mesh_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const unsigned char kMarker[] = {0, 'B', 'I', 'N', 0};
  const uint8_t* end = data + size;
  const uint8_t* marker = std::search(data, end, kMarker, kMarker + sizeof kMarker);
  const bool hasOther = marker != end;
  const std::vector<unsigned char> other(hasOther ? marker + sizeof kMarker : end, end);
  const MeshFileResolver resolve = [&](const std::string&, std::vector<unsigned char>* bytes, std::string* why) {
    if (!hasOther) {
      *why = "no such file";
      return false;
    }
    *bytes = other;
    return true;
  };
  const size_t length = static_cast<size_t>(marker - data);
  const bool binary = length >= 4 && std::memcmp(data, "glTF", 4) == 0;
  const std::string path = binary ? "fuzzed/fuzz.glb" : "fuzzed/fuzz.gltf";
  MeshFile mesh;
  std::string error;
  const bool read = ParseMeshFile(path, data, length, resolve, &mesh, &error);
  CheckMeshRead(read, path, mesh, error);
  return 0;
}
