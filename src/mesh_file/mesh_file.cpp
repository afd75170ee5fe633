// Reading a user's mesh: the file's bytes, its format by its name's ending,
// the format's reader (obj.cpp, gltf.cpp), then what every mesh must be for
// the passes and the device: triangles, finite positions, indices naming
// vertices it has, counts the device draws.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "mesh_file/formats.h"

namespace mesh_file {

std::string FirstLine(const std::string& text) {
  // With no newline, find gives npos and substr takes the whole text. The "\r" of a CRLF ending
  // goes with the trailing blanks.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

}  // namespace mesh_file

std::string PrintableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are copied as they are, so a UTF-8 name stays legible. So is a backslash:
    // a name that gltf.cpp has already escaped comes through a second pass unchanged.
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      static const char kDigits[] = "0123456789abcdef";
      // Two digits, high half first: byte 0x1b gives 1 and then 11, written \x1b.
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

namespace {

enum class Format { Unknown, Obj, Gltf, Glb };

Format FormatOf(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: in "a.obj/mesh" the dot is at 1 and the slash
  // at 5, so the file has no ending.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::Unknown;
  std::string ending = path.substr(dot + 1);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ending == "obj") return Format::Obj;
  if (ending == "gltf") return Format::Gltf;
  if (ending == "glb") return Format::Glb;
  return Format::Unknown;
}

std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  // The slash is kept so that a buffer's name can be appended directly: "models/a.gltf" gives
  // "models/". A bare name gives an empty folder, which leaves the buffer's name relative to the
  // current directory.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The whole file, or false with the system's reason.
bool ReadWhole(const std::string& path, std::vector<unsigned char>* bytes, std::string* why) {
  // Binary mode matters on Windows, where text mode would turn CRLF into LF and so shift the
  // offsets inside a .glb or a buffer.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *why = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  bytes->clear();
  unsigned char buffer[65536];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    // A short count means either the end or an error, and ferror tells which. A file of exactly
    // 65536 bytes takes a second read, which gets 0.
    if (got < sizeof buffer) {
      if (std::ferror(file)) {
        *why = std::string("cannot read it: ") + std::strerror(errno != 0 ? errno : EIO);
        ok = false;
      }
      break;
    }
  }
  std::fclose(file);
  return ok;
}

// What the passes and the device need of any mesh, checked once for both
// formats.
bool Check(const MeshFile& mesh, std::string* what) {
  const size_t vertices = mesh.VertexCount();
  const size_t triangles = mesh.TriangleCount();
  // Tested first, so a file whose primitives are all points or lines, which the glTF reader skips
  // without complaint, ends here.
  if (triangles == 0) {
    *what = "no triangles";
    return false;
  }
  if (vertices > kMaxMeshVertices || triangles > kMaxMeshTriangles) {
    *what = std::to_string(vertices) + " vertices and " + std::to_string(triangles) +
            " triangles: too big for the device, which draws at most " + std::to_string(kMaxMeshVertices) +
            " vertices and " + std::to_string(kMaxMeshTriangles) + " triangles";
    return false;
  }
  // One NaN or infinity would spoil the box and radius that BoundingSphere computes. There are
  // three numbers a vertex, so entry 7 is reported as vertex 2.
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    if (!std::isfinite(mesh.positions[i])) {
      *what = "vertex " + std::to_string(i / 3) + " has a position that is not a finite number";
      return false;
    }
  }
  for (size_t i = 0; i < mesh.indices.size(); ++i) {
    if (mesh.indices[i] >= vertices) {
      *what = "triangle " + std::to_string(i / 3) + " names vertex " + std::to_string(mesh.indices[i]) +
              ", but there are only " + std::to_string(vertices);
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseMeshFile(const std::string& path, const unsigned char* data, size_t size,
                   const MeshFileResolver& resolve, MeshFile* mesh, std::string* error) {
  *mesh = MeshFile{};
  mesh->path = path;
  mesh->name = LastPart(path);
  std::string what;
  bool ok = false;
  try {
    switch (FormatOf(path)) {
      case Format::Obj: ok = mesh_file::ReadObj(data, size, mesh, &what); break;
      case Format::Gltf: ok = mesh_file::ReadGltf(data, size, false, resolve, mesh, &what); break;
      case Format::Glb: ok = mesh_file::ReadGltf(data, size, true, resolve, mesh, &what); break;
      case Format::Unknown: what = "not a mesh file this program reads (.obj, .gltf or .glb)"; break;
    }
    // Only a reader that succeeded is checked; one that failed may have left arrays partly filled,
    // and its own message stands.
    if (ok) ok = Check(*mesh, &what);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to stay ahead of the general one.
    ok = false;
    what = "out of memory reading it";
  } catch (const std::exception& thrown) {
    // what a library throws on input it cannot parse
    ok = false;
    what = std::string("malformed: ") + mesh_file::FirstLine(thrown.what());
  }
  // The reason is escaped too, since it can quote the file, for example the name of a glTF
  // extension, and the message must remain one line.
  if (!ok) {
    *error = PrintableText(path) + ": " + PrintableText(what);
    // Copied out because the reset wipes it. After a failure the mesh holds its path and nothing
    // else, not even its name.
    const std::string keptPath = mesh->path;
    *mesh = MeshFile{};
    mesh->path = keptPath;
  }
  return ok;
}

bool LoadMeshFile(const std::string& path, MeshFile* mesh, std::string* error) {
  std::vector<unsigned char> bytes;
  std::string why;
  bool read = false;
  try {
    read = ReadWhole(path, &bytes, &why);
  } catch (const std::bad_alloc&) {
    why = "out of memory reading it";
  }
  // A file that cannot be read leaves `mesh` as it was, unlike one that fails to parse.
  if (!read) {
    *error = PrintableText(path) + ": " + PrintableText(why);
    return false;
  }
  // a glTF's buffers are named relative to the folder it is in
  const std::string folder = Folder(path);
  // Holds `folder` by reference, so it must not outlive this call; ReadGltf uses it only while
  // parsing.
  const MeshFileResolver besideIt = [&folder](const std::string& uri, std::vector<unsigned char>* other,
                                             std::string* otherWhy) {
    return ReadWhole(folder + uri, other, otherWhy);
  };
  // For an empty file data() may be null; both readers accept that and read it as no bytes.
  return ParseMeshFile(path, bytes.data(), bytes.size(), besideIt, mesh, error);
}

MeshBounds BoundingSphere(const MeshFile& mesh) {
  MeshBounds bounds;
  const size_t count = mesh.VertexCount();
  // The box below starts from vertex 0, so there must be one; an empty mesh gets the default
  // centre and radius of zero.
  if (count == 0) return bounds;
  double low[3], high[3];
  for (int k = 0; k < 3; ++k) low[k] = high[k] = mesh.positions[k];
  for (size_t i = 1; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], static_cast<double>(mesh.positions[3 * i + k]));
      high[k] = std::max(high[k], static_cast<double>(mesh.positions[3 * i + k]));
    }
  }
  double centre[3];
  for (int k = 0; k < 3; ++k) {
    centre[k] = 0.5 * low[k] + 0.5 * high[k];
    bounds.centre[k] = static_cast<float>(centre[k]);
  }
  double farthest = 0.0;
  for (size_t i = 0; i < count; ++i) {
    double squared = 0.0;
    for (int k = 0; k < 3; ++k) {
      // Measured from the centre as rounded to float, the one the caller receives, so that the
      // rounding is covered by the radius.
      const double d = static_cast<double>(mesh.positions[3 * i + k]) - bounds.centre[k];
      squared += d * d;
    }
    // Squares are compared, and the root is taken once at the end.
    farthest = std::max(farthest, squared);
  }
  const double radius = std::sqrt(farthest);
  // rounded up, so that the sphere holds every position
  float rounded = static_cast<float>(radius);
  // The cast may round down. For (0,0,0) and (2,2,0) the radius is the root of 2, 1.41421356; the
  // nearest float is about 1.41421354, so the next one up, about 1.41421366, is used.
  if (static_cast<double>(rounded) < radius) rounded = std::nextafter(rounded, INFINITY);
  bounds.radius = rounded;
  return bounds;
}
