// The OBJ reader (src/mesh_file/obj.cpp, over tinyobjloader) on any bytes as
// a file named fuzz.obj. Asserted beyond what the sanitizers see: see
// mesh_file_check.h.
#include <cstddef>
#include <cstdint>

#include "mesh_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = "fuzzed/fuzz.obj";
  MeshFile mesh;
  std::string error;
  const bool read = ParseMeshFile(path, data, size, nullptr, &mesh, &error);
  CheckMeshRead(read, path, mesh, error);
  return 0;
}
