// The two readers behind LoadMeshFile and ParseMeshFile (mesh_file.cpp), one
// a format. Each fills `mesh`'s arrays from the file's bytes or says, in
// `what`, what is wrong (without the file's name, which the caller adds).
// What both share (the counts, the positions, the indices) is checked after
// them, once.
#pragma once

#include <string>

#include "mesh_file.h"

namespace mesh_file {

bool ReadObj(const unsigned char* data, size_t size, MeshFile* mesh, std::string* what);
bool ReadGltf(const unsigned char* data, size_t size, bool binary, const MeshFileResolver& resolve,
              MeshFile* mesh, std::string* what);

// The first line of a library's message, without its trailing blanks.
std::string FirstLine(const std::string& text);

}  // namespace mesh_file
