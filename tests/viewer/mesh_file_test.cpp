// A user's mesh: what the two readers make of the files in tests/meshes/,
// every error as its one line naming the file, and the mesh through
// LoadMesh and the passes on the real software device (the frames the test
// meshes show, 32-bit indices, the view fitted to the mesh).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <d3dx9.h>
#include <standin/testing.h>

#include "device_fixture.h"
#include "draw.h"
#include "main.h"
#include "mesh_file.h"
#include "reports.h"
#include "vertex.h"

namespace {

namespace fs = std::filesystem;

std::string Meshes() { return std::string(TF_SOURCE_DIR) + "/tests/meshes/"; }

MeshFile Load(const std::string& name) {
  MeshFile mesh;
  std::string error;
  EXPECT_TRUE(LoadMeshFile(Meshes() + name, &mesh, &error)) << error;
  return mesh;
}

// A file of this test's own, removed with the test.
class Scratch {
 public:
  explicit Scratch(const std::string& name) : path_(fs::temp_directory_path() / (std::to_string(getpid()) + name)) {}
  ~Scratch() { fs::remove(path_); }
  const std::string Write(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_.string();
  }

 private:
  fs::path path_;
};

TEST(MeshFileRead, ObjVerticesAreTheFacesDistinctPositionUvPairs) {
  // the cube: 8 positions, 14 uvs; its 24 corners name 14 distinct pairs
  const MeshFile cube = Load("cube_seams.obj");
  EXPECT_EQ(cube.VertexCount(), 14u);
  EXPECT_EQ(cube.TriangleCount(), 12u);
  EXPECT_EQ(cube.name, "cube_seams.obj");
  // numbered by position, then by uv: positions 0 to 3 with one uv each,
  // then position 4 (-1, -1, 1) with uvs 0, 2 and 6 as vertices 4, 5 and 6
  EXPECT_EQ(std::vector<float>(cube.positions.begin(), cube.positions.begin() + 6),
            std::vector<float>({-1, -1, -1, 1, -1, -1}));
  EXPECT_EQ(std::vector<float>(cube.positions.begin() + 12, cube.positions.begin() + 21),
            std::vector<float>({-1, -1, 1, -1, -1, 1, -1, -1, 1}));
  EXPECT_EQ(std::vector<float>(cube.uvs.begin() + 8, cube.uvs.begin() + 14),
            std::vector<float>({0.25f, 0, 0, 0.25f, 1, 0.25f}));
  EXPECT_TRUE(cube.fileNormals.empty());

  // the mirrored quads share their seam's two pairs: 6 vertices, each quad
  // fanned from its first corner
  const MeshFile quads = Load("mirrored_quads.obj");
  EXPECT_EQ(quads.VertexCount(), 6u);
  // f 1/1 2/2 5/4 4/3: positions 0, 1, 4, 3 are vertices 0, 1, 4, 3
  EXPECT_EQ(std::vector<uint32_t>(quads.indices.begin(), quads.indices.begin() + 6),
            std::vector<uint32_t>({0, 1, 4, 0, 4, 3}));
}

TEST(MeshFileRead, ObjKeepsItsOwnNormalsAside) {
  Scratch file(".obj");
  const std::string path = file.Write(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 -1\nvn 0 1 0\n"
      "f 1/1/1 2/2/2 3/3/1\n");
  MeshFile mesh;
  std::string error;
  ASSERT_TRUE(LoadMeshFile(path, &mesh, &error)) << error;
  EXPECT_EQ(mesh.fileNormals, std::vector<float>({0, 0, -1, 0, 1, 0, 0, 0, -1}));
}

TEST(MeshFileRead, GltfKeepsItsTangentsAndGlbIsTheSameMesh) {
  const MeshFile separate = Load("quad_tangent.gltf");
  const MeshFile binary = Load("quad.glb");
  EXPECT_EQ(separate.VertexCount(), 4u);
  EXPECT_EQ(separate.indices, std::vector<uint32_t>({0, 1, 2, 0, 2, 3}));
  ASSERT_EQ(separate.fileTangents.size(), 16u);
  EXPECT_EQ(std::vector<float>(separate.fileTangents.begin(), separate.fileTangents.begin() + 4),
            std::vector<float>({0.6f, 0.8f, 0.0f, 1.0f}));
  EXPECT_EQ(separate.fileNormals.size(), 12u);
  for (const MeshFile* other : {&binary}) {
    EXPECT_EQ(other->positions, separate.positions);
    EXPECT_EQ(other->uvs, separate.uvs);
    EXPECT_EQ(other->indices, separate.indices);
    EXPECT_EQ(other->fileTangents, separate.fileTangents);
  }
}

TEST(MeshFileRead, GltfBuffersComeThroughTheResolverAlone) {
  std::ifstream in(Meshes() + "quad_tangent.gltf", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> asked;
  const MeshFileResolver none = [&asked](const std::string& uri, std::vector<unsigned char>*, std::string* why) {
    asked.push_back(uri);
    *why = "not given";
    return false;
  };
  MeshFile mesh;
  std::string error;
  EXPECT_FALSE(ParseMeshFile("picked/quad_tangent.gltf", reinterpret_cast<const unsigned char*>(text.data()),
                             text.size(), none, &mesh, &error));
  EXPECT_EQ(asked, std::vector<std::string>({"quad_tangent.bin"}));
  EXPECT_EQ(error, "picked/quad_tangent.gltf: cannot read a file it names: quad_tangent.bin: not given");
  // without a resolver, no file beside it: the same line, with that reason
  EXPECT_FALSE(ParseMeshFile("picked/quad_tangent.gltf", reinterpret_cast<const unsigned char*>(text.data()),
                             text.size(), nullptr, &mesh, &error));
  EXPECT_EQ(error,
            "picked/quad_tangent.gltf: cannot read a file it names: quad_tangent.bin: no file beside it can be read");
}

// Every way a file can be wrong: one line, the file's name first.
TEST(MeshFileErrors, OneLineNamingTheFile) {
  struct Case {
    std::string path;
    std::string message;  // after "<path>: "
  };
  const std::string bad = Meshes() + "bad/";
  const Case cases[] = {
      {bad + "missing.obj", "cannot open it: No such file or directory"},
      {bad, "cannot read it: Is a directory"},
      {Meshes() + "make_meshes.py", "not a mesh file this program reads (.obj, .gltf or .glb)"},
      {bad + "no_triangles.obj", "no triangles"},
      {bad + "no_uv.obj", "no texture coordinates (vt): the frames are computed from u and v"},
      {bad + "nan.obj", "vertex 1 has a position that is not a finite number"},
      {bad + "infinite.obj", "vertex 2 has a position that is not a finite number"},
      {bad + "out_of_range.obj", "face 1 names a position (v) the file does not have; it has 3"},
      {bad + "malformed.gltf",
       "malformed glTF: [json.exception.parse_error.101] parse error at line 2, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {bad + "truncated.glb", "malformed glTF: Invalid glTF binary."},
  };
  for (const Case& c : cases) {
    MeshFile mesh;
    std::string error;
    EXPECT_FALSE(LoadMeshFile(c.path, &mesh, &error)) << c.path;
    EXPECT_EQ(error, c.path + ": " + c.message);
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(mesh.VertexCount(), 0u) << c.path;
  }
}

TEST(MeshFileErrors, WhatOnlyTheTextShows) {
  struct Case {
    const char* ending;
    std::string text;
    std::string message;
  };
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\n";
  // a glTF of one primitive over a buffer of 64 zero bytes, viewed whole
  // unless `views` says otherwise; P and UV are three positions and uvs there
  const auto gltf = [](const std::string& primitive, const std::string& accessors,
                       const std::string& views = R"({"buffer":0,"byteLength":64})") {
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":64,"uri":"data:application/octet-stream;base64,)" +
           std::string(86, 'A') + R"(=="}],"bufferViews":[)" + views + R"(],"meshes":[{"primitives":[{)" + primitive +
           R"(}]}],"accessors":[)" + accessors + "]}";
  };
  const std::string P = R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})";
  const std::string UV = R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC2"})";
  const std::string both = R"("attributes":{"POSITION":0,"TEXCOORD_0":1})";
  const std::string indexed = both + R"(,"indices":2)";
  const Case cases[] = {
      {".obj", quad + "f 1/1 2/2 3\n", "no texture coordinates at a corner of face 1: the frames are computed from u and v"},
      {".obj", quad + "f 1/1 2/2 3/3\n", "face 1 names a texture coordinate (vt) the file does not have; it has 2"},
      {".obj", quad + "f 1/1 2/2 -4/1\n", "face 1 names a position (v) the file does not have; it has 3"},
      {".OBJ", "", "no triangles"},
      {".obj", [] {
         // a polygon of 300 corners, more than the loader counts in its byte
         std::string text;
         for (int i = 0; i < 300; ++i) text += "v " + std::to_string(i) + " 0 0\nvt 0 0\n";
         text += "f";
         for (int i = 1; i <= 300; ++i) text += " " + std::to_string(i) + "/" + std::to_string(i);
         return text + "\n";
       }(),
       "a face has more than 255 corners, which the OBJ loader cannot count"},
      {".gltf", R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
          "accessors":[{"componentType":5126,"count":3,"type":"VEC3"}]})",
       "no texture coordinates (TEXCOORD_0) in mesh 0, primitive 0: the frames are computed from u and v"},
      {".gltf", R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1}}]}],
          "buffers":[{"byteLength":8,"uri":"data:application/octet-stream;base64,AAAAAAAAAAA="}],
          "bufferViews":[{"buffer":0,"byteLength":8}],
          "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
                       {"bufferView":0,"componentType":5126,"count":1,"type":"VEC2"}]})",
       "mesh 0, primitive 0: accessor 0 lies outside its buffer"},
      {".gltf", R"({"asset":{"version":"2.0"},"extensionsRequired":["KHR_draco_mesh_compression"],
          "extensionsUsed":["KHR_draco_mesh_compression"]})",
       "needs the glTF extension KHR_draco_mesh_compression, which this program does not read"},
      {".glb", "glTF", "malformed glTF: Too short data size for glTF Binary."},
      {".gltf", gltf(R"("attributes":{"TEXCOORD_0":0})", UV), "mesh 0, primitive 0 has no positions (POSITION)"},
      {".gltf", gltf(both, P + R"(,{"bufferView":0,"componentType":5126,"count":2,"type":"VEC2"})"),
       "mesh 0, primitive 0 has 3 positions but 2 texture coordinates"},
      {".gltf", gltf(R"("attributes":{"POSITION":0,"TEXCOORD_0":7})", P),
       "mesh 0, primitive 0: names accessor 7, which the file does not have"},
      {".gltf",
       gltf(both, R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","sparse":{"count":1,
                      "indices":{"bufferView":0,"componentType":5125},"values":{"bufferView":0}}},)" + UV),
       "mesh 0, primitive 0: uses a sparse accessor, which this program does not read"},
      {".gltf", gltf(both, R"({"componentType":5126,"count":3,"type":"VEC3"},)" + UV),
       "mesh 0, primitive 0: accessor 0 has no buffer view"},
      {".gltf",
       gltf(both, R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},)" + UV,
            R"({"buffer":0,"byteLength":64},{"buffer":3,"byteLength":64})"),
       "mesh 0, primitive 0: buffer view 1 names no buffer"},
      {".gltf", gltf(both, R"({"bufferView":0,"componentType":5123,"count":3,"type":"VEC3"},)" + UV),
       "mesh 0, primitive 0: accessor 0 has a component type this program does not read"},
      {".gltf", gltf(both, UV + "," + UV), "mesh 0, primitive 0: accessor 0 has the wrong type for its attribute"},
      {".gltf", gltf(indexed, P + "," + UV + R"(,{"bufferView":0,"componentType":5126,"count":3,"type":"SCALAR"})"),
       "mesh 0, primitive 0: its indices are not unsigned integers"},
      {".gltf", gltf(indexed, P + "," + UV + R"(,{"bufferView":0,"componentType":5123,"count":3,"type":"VEC2"})"),
       "mesh 0, primitive 0: its indices are not scalars"},
  };
  for (const Case& c : cases) {
    Scratch file(c.ending);
    const std::string path = file.Write(c.text);
    MeshFile mesh;
    std::string error;
    EXPECT_FALSE(LoadMeshFile(path, &mesh, &error)) << c.text;
    EXPECT_EQ(error, path + ": " + c.message);
  }
}

// A name with control characters (a file's, or one a glTF gives its buffer)
// is written with escapes: the message stays one line.
TEST(MeshFileErrors, NamesWithControlCharactersStayOnOneLine) {
  MeshFile mesh;
  std::string error;
  EXPECT_FALSE(LoadMeshFile("no\nsuch\t\x01.obj", &mesh, &error));
  EXPECT_EQ(error, "no\\nsuch\\t\\x01.obj: cannot open it: No such file or directory");

  Scratch file(".gltf");
  const std::string path = file.Write(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"a\nb.bin"}]})");
  EXPECT_FALSE(LoadMeshFile(path, &mesh, &error));
  EXPECT_EQ(error, path + ": cannot read a file it names: a\\nb.bin: cannot open it: No such file or directory");
}

TEST(MeshFileErrors, GltfIndexOutOfRangeAndMoreVerticesThanTheDeviceDraws) {
  // one buffer given by the resolver: positions and uvs of `count` vertices,
  // then three 32-bit indices
  auto gltf = [](size_t count, uint32_t lastIndex, std::vector<unsigned char>* buffer) {
    buffer->assign(count * 20 + 12, 0);
    const uint32_t indices[3] = {0, 1, lastIndex};
    std::memcpy(buffer->data() + count * 20, indices, 12);
    const std::string n = std::to_string(count);
    return R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2}]}],
        "buffers":[{"byteLength":)" + std::to_string(buffer->size()) + R"(,"uri":"b.bin"}],
        "bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(count * 12) + R"(},
                       {"buffer":0,"byteOffset":)" + std::to_string(count * 12) + R"(,"byteLength":)" +
           std::to_string(count * 8) + R"(},
                       {"buffer":0,"byteOffset":)" + std::to_string(count * 20) + R"(,"byteLength":12}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":)" + n + R"(,"type":"VEC3"},
                     {"bufferView":1,"componentType":5126,"count":)" + n + R"(,"type":"VEC2"},
                     {"bufferView":2,"componentType":5125,"count":3,"type":"SCALAR"}]})";
  };
  struct Case {
    size_t count;
    uint32_t lastIndex;
    std::string message;
  };
  const Case cases[] = {
      {3, 2, ""},
      {3, 3, "mesh 0, primitive 0: index 2 names vertex 3, but it has only 3"},
      {kMaxMeshVertices, 2, ""},
      {kMaxMeshVertices + 1, 2, "more than 1048575 vertices: too big for the device"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> buffer;
    const std::string text = gltf(c.count, c.lastIndex, &buffer);
    const MeshFileResolver resolve = [&buffer](const std::string&, std::vector<unsigned char>* bytes, std::string*) {
      *bytes = buffer;
      return true;
    };
    MeshFile mesh;
    std::string error;
    const bool read = ParseMeshFile("big.gltf", reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                    resolve, &mesh, &error);
    EXPECT_EQ(read, c.message.empty()) << c.count << ": " << error;
    if (!read) {
      EXPECT_EQ(error, "big.gltf: " + c.message);
    } else {
      EXPECT_EQ(mesh.VertexCount(), c.count);
    }
  }
}

TEST(MeshFileRead, BoundingSphere) {
  MeshFile mesh;
  mesh.positions = {-1, 0, 0, 3, 0, 0, 1, 2, 0};
  const MeshBounds bounds = BoundingSphere(mesh);
  EXPECT_EQ(std::vector<float>(bounds.centre, bounds.centre + 3), std::vector<float>({1, 1, 0}));
  EXPECT_GE(bounds.radius, std::sqrt(5.0f));
  EXPECT_LE(bounds.radius, std::nextafter(std::sqrt(5.0f), 10.0f));
  mesh.positions = {7, 7, 7};
  EXPECT_EQ(BoundingSphere(mesh).radius, 0.0f);
}

TEST(MeshFileArgument, TheWholeCommandLineUnquoted) {
  EXPECT_EQ(MeshFileArgument(nullptr), "");
  EXPECT_EQ(MeshFileArgument("  \t "), "");
  EXPECT_EQ(MeshFileArgument(" cube.obj "), "cube.obj");
  EXPECT_EQ(MeshFileArgument("\"C:\\My Meshes\\cube.obj\""), "C:\\My Meshes\\cube.obj");
  EXPECT_EQ(MeshFileArgument("my meshes/cube.obj"), "my meshes/cube.obj");
}

// ---------------------------------------------------------------------------
// Through LoadMesh and the passes

class UserMeshTest : public DeviceFixture {
 protected:
  void Prepare(const MeshFile& file) {
    ViewerState.meshFile = &file;
    ASSERT_TRUE(LoadMesh());
    EXPECT_TRUE(standin::TakeMessageBoxes().empty());
    vertices.resize(ViewerState.mesh->GetNumVertices());
    void* data = nullptr;
    ASSERT_EQ(ViewerState.mesh->LockVertexBuffer(0, &data), D3D_OK);
    std::memcpy(vertices.data(), data, vertices.size() * sizeof(TangentVertex));
    ViewerState.mesh->UnlockVertexBuffer();
  }
  static bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

  std::vector<TangentVertex> vertices;
};

TEST_F(UserMeshTest, TheFramesTheTestMeshesShow) {
  // mirrored quads: u grows along +x on the left and along -x on the right;
  // at the seam's shared vertices the two cancel to the zero vector
  const MeshFile quads = Load("mirrored_quads.obj");
  Prepare(quads);
  ASSERT_EQ(vertices.size(), 6u);
  for (int seam : {1, 4}) EXPECT_EQ(vertices[seam].binormal, D3DXVECTOR3(0, 0, 0)) << seam;
  EXPECT_EQ(vertices[0].binormal, D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(vertices[2].binormal, D3DXVECTOR3(-1, 0, 0));
  for (const TangentVertex& v : vertices) EXPECT_EQ(v.tangent, D3DXVECTOR3(0, 1, 0));
  ViewerState.mesh->Release();
  ViewerState.mesh = nullptr;

  // one uv at all three corners: the shared vertex's frame is not finite,
  // the good face's other corners are
  const MeshFile shared = Load("shared_uv.obj");
  Prepare(shared);
  ASSERT_EQ(vertices.size(), 5u);
  EXPECT_FALSE(Finite(vertices[0].binormal) || Finite(vertices[0].tangent));
  for (int good : {3, 4}) EXPECT_TRUE(Finite(vertices[good].binormal) && Finite(vertices[good].tangent)) << good;
  for (const TangentVertex& v : vertices) EXPECT_EQ(v.normal, D3DXVECTOR3(0, 0, 1));
}

TEST_F(UserMeshTest, PositionsAndUvsKeepTheFilesBitsAndTheViewFitsTheMesh) {
  const MeshFile cube = Load("cube_seams.obj");
  Prepare(cube);
  for (size_t i = 0; i < vertices.size(); ++i) {
    EXPECT_EQ(std::memcmp(&vertices[i].position, &cube.positions[3 * i], 12), 0) << i;
    EXPECT_EQ(std::memcmp(&vertices[i].u, &cube.uvs[2 * i], 8), 0) << i;
  }
  // radius sqrt(3) against the sphere's 5
  const float scale = BoundingSphere(cube).radius / 5.0f;
  EXPECT_EQ(ViewerState.framing.scale, scale);
  EXPECT_EQ(ViewerState.zoom, -20.0f * scale);
  EXPECT_EQ(ViewerState.framing.zoomStep, 0.1f * scale);
  EXPECT_EQ(ViewerState.framing.lineLength, scale);
  EXPECT_EQ(ViewerState.framing.farPlane, 500.0f * scale);
  EXPECT_EQ(ViewerState.mesh->GetOptions() & D3DXMESH_32BIT, 0u);
}

TEST_F(UserMeshTest, MoreThan65536VerticesTake32BitIndicesAndTheSameArithmetic) {
  // the sphere's 240 vertices and 450 faces, then as many copies again as
  // make more than 65,536 vertices, each copy its own vertices
  const MeshFile sphere = Load("sphere.obj");
  MeshFile many;
  many.path = many.name = "many.obj";
  const size_t copies = 65536 / 240 + 1;
  for (size_t c = 0; c < copies; ++c) {
    many.positions.insert(many.positions.end(), sphere.positions.begin(), sphere.positions.end());
    many.uvs.insert(many.uvs.end(), sphere.uvs.begin(), sphere.uvs.end());
    for (uint32_t index : sphere.indices) many.indices.push_back(static_cast<uint32_t>(index + 240 * c));
  }
  Prepare(many);
  EXPECT_EQ(ViewerState.mesh->GetOptions() & D3DXMESH_32BIT, static_cast<DWORD>(D3DXMESH_32BIT));
  EXPECT_EQ(ViewerState.mesh->GetNumVertices(), 240 * copies);
  const std::vector<TangentVertex> wide = vertices;
  ViewerState.mesh->Release();
  ViewerState.mesh = nullptr;
  // every copy's frames are the lone sphere's, bit for bit
  Prepare(sphere);
  EXPECT_EQ(ViewerState.mesh->GetOptions() & D3DXMESH_32BIT, 0u);
  for (size_t c = 0; c < copies; c += copies - 1) {
    EXPECT_EQ(std::memcmp(wide.data() + 240 * c, vertices.data(), 240 * sizeof(TangentVertex)), 0) << c;
  }
  // and the 32-bit mesh draws: its faces reach the back buffer
  ViewerState.mesh->Release();
  ViewerState.mesh = nullptr;
  Prepare(many);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x88888800, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  SetupCamera();
  SetupLight();
  SetupMaterial();
  DrawMesh();
  device->EndScene();
  const standin::Frame frame = BackBuffer();
  ASSERT_FALSE(frame.pixels.empty());
  EXPECT_NE(frame.At(80, 60), frame.At(80, 119));  // the mesh covers the middle, not the background
}

// Every failure of the user's mesh on the device: its chain of reports, the
// source mesh released once (the fixture checks that none is left), no
// prepared mesh left.
TEST_F(UserMeshTest, EachFailureOnTheDeviceIsItsChainOfReports) {
  const MeshFile cube = Load("cube_seams.obj");
  struct Case {
    const char* name;
    standin::Op op;
    std::vector<ExpectedReport> reports;
  };
  const std::string path = cube.path;
  const Case cases[] = {
      {"creation", standin::Op::CreateMeshFVF,
       {{path + ": the device cannot hold its 14 vertices and 12 triangles", ".\\draw", "LoadMesh"}, kLoadMeshReport}},
      {"index lock", standin::Op::LockIndexBuffer,
       {{path + ": its mesh could not be locked to be filled", ".\\draw", "LoadMesh"}, kLoadMeshReport}},
      {"vertex lock", standin::Op::LockVertexBuffer,
       {{path + ": its mesh could not be locked to be filled", ".\\draw", "LoadMesh"}, kLoadMeshReport}},
      {"conversion", standin::Op::CloneMeshFVF, {kLoadMeshReport}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerState.meshFile = &cube;
    standin::FailCalls(c.op);
    EXPECT_FALSE(LoadMesh());
    ExpectReports(c.reports);
    EXPECT_EQ(ViewerState.mesh, nullptr);
    EXPECT_EQ(standin::Objects(standin::Kind::Mesh).live(), 0u);
    standin::FailCalls(c.op, 0, 0);
  }
}

TEST_F(UserMeshTest, ViewerWithABadFileIsOneReportAndExitCodeOne) {
  const std::string path = Meshes() + "bad/no_uv.obj";
  std::string line = path;
  EXPECT_EQ(WinMain(nullptr, nullptr, line.data(), 0), 1);
  ExpectReports({{path + ": no texture coordinates (vt): the frames are computed from u and v", ".\\main",
                  "WinMain"}});
  EXPECT_EQ(ViewerState.meshFile, nullptr);
}

}  // namespace
