// The snapshot tool's --mesh, run as a user runs it: the sphere written out
// as OBJ gives the built-in sphere's CSV byte for byte; the picture, the CSV
// and the line ends follow the mesh; a mesh 512 times smaller or 16 times
// larger opens to the same picture; and every bad file is one line on stderr,
// exit code 1 and nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mesh_file.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kMeshes = std::string(TF_SOURCE_DIR) + "/tests/meshes/";

class SnapshotMesh : public testing::Test {
 protected:
  std::string In(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) { return tool_run::ReadFile(path); }
  static tool_run::Run Snapshot(const std::string& arguments) {
    return tool_run::RunBuilt("tangent-frames-snapshot", arguments);
  }
  const tool_run::TestFolder folder_{"snapshot-mesh"};
  const fs::path& dir_ = folder_.path();
};

TEST_F(SnapshotMesh, TheSphereAsObjGivesTheBuiltInSpheresCsv) {
  ASSERT_EQ(Snapshot("--frames-csv " + In("sphere.csv")).exitCode, 0);
  const tool_run::Run run = Snapshot("--mesh " + kMeshes + "sphere.obj --frames-csv " + In("obj.csv"));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::string builtIn = Read(In("sphere.csv"));
  EXPECT_EQ(std::count(builtIn.begin(), builtIn.end(), '\n'), 241);
  EXPECT_EQ(Read(In("obj.csv")), builtIn);
}

TEST_F(SnapshotMesh, PictureCsvAndLineEndsFollowTheMesh) {
  ASSERT_EQ(Snapshot("--line-ends " + In("sphere.txt") + " " + In("sphere.png")).exitCode, 0);
  const tool_run::Run run = Snapshot("--mesh " + kMeshes + "cube_seams.obj --frames-csv " + In("cube.csv") +
                                     " --line-ends " + In("cube.txt") + " " + In("cube.png"));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::string csv = Read(In("cube.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 14);
  // three lines a vertex, and the overlay's two edges of the bar
  const std::string sphereEnds = Read(In("sphere.txt")), cubeEnds = Read(In("cube.txt"));
  EXPECT_EQ(std::count(sphereEnds.begin(), sphereEnds.end(), '\n'), 3 * 240 + 2);
  EXPECT_EQ(std::count(cubeEnds.begin(), cubeEnds.end(), '\n'), 3 * 14 + 2);
  tool_run::Image sphere, cube;
  ASSERT_TRUE(tool_run::ReadPng(In("sphere.png"), &sphere));
  ASSERT_TRUE(tool_run::ReadPng(In("cube.png"), &cube));
  EXPECT_NE(sphere.rgb, cube.rgb);
}

// The same mesh at 1/512 and 16 times the size: every number of the view
// scales by a power of two, so the mesh and its lines land on the same
// pixels; only the overlay's texts (the zoom, the file name) differ.
TEST_F(SnapshotMesh, ATinyAndAHugeMeshOpenToTheSamePicture) {
  MeshFile sphere;
  std::string error;
  ASSERT_TRUE(LoadMeshFile(kMeshes + "sphere.obj", &sphere, &error)) << error;
  auto scaled = [&](float factor, const std::string& name) {
    std::string text;
    char line[200];
    for (size_t i = 0; i < sphere.VertexCount(); ++i) {
      std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\nvt %.9g %.9g\n", sphere.positions[3 * i] * factor,
                    sphere.positions[3 * i + 1] * factor, sphere.positions[3 * i + 2] * factor, sphere.uvs[2 * i],
                    sphere.uvs[2 * i + 1]);
      text += line;
    }
    for (size_t f = 0; f < sphere.TriangleCount(); ++f) {
      const uint32_t* c = &sphere.indices[3 * f];
      std::snprintf(line, sizeof line, "f %u/%u %u/%u %u/%u\n", c[0] + 1, c[0] + 1, c[1] + 1, c[1] + 1, c[2] + 1,
                    c[2] + 1);
      text += line;
    }
    std::ofstream(In(name)) << text;
    // the file reads back to exactly the scaled numbers
    MeshFile back;
    EXPECT_TRUE(LoadMeshFile(In(name), &back, &error)) << error;
    for (size_t i = 0; i < back.positions.size(); ++i) {
      EXPECT_EQ(back.positions[i], sphere.positions[i] * factor) << name << " " << i;
    }
  };
  scaled(1.0f / 512.0f, "tiny.obj");
  scaled(16.0f, "huge.obj");
  tool_run::Image pictures[3];
  const char* names[3] = {"sphere", "tiny", "huge"};
  for (int k = 0; k < 3; ++k) {
    const std::string mesh = k == 0 ? kMeshes + "sphere.obj" : In(std::string(names[k]) + ".obj");
    const tool_run::Run run = Snapshot("--mesh " + mesh + " " + In(std::string(names[k]) + ".png"));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_TRUE(tool_run::ReadPng(In(std::string(names[k]) + ".png"), &pictures[k]));
  }
  // the rows between the overlay's top and bottom texts
  int meshPixels = 0;
  for (int y = 60; y < 490; ++y) {
    for (int x = 0; x < pictures[0].width; ++x) {
      meshPixels += pictures[0].At(x, y) != pictures[0].At(0, 300);
      for (int k = 1; k < 3; ++k) {
        ASSERT_EQ(pictures[k].At(x, y), pictures[0].At(x, y)) << names[k] << " at " << x << ", " << y;
      }
    }
  }
  // the sphere fills a good part of the frame, as the built-in one does
  EXPECT_GT(meshPixels, 50000);
}

TEST_F(SnapshotMesh, ABadFileIsOneLineExitOneAndNothingWritten) {
  const std::string bad = kMeshes + "bad/";
  const std::string cases[] = {bad + "missing.obj", bad + "no_uv.obj", bad + "nan.obj", bad + "infinite.obj",
                               bad + "out_of_range.obj", bad + "no_triangles.obj", bad + "malformed.gltf",
                               bad + "truncated.glb"};
  for (const std::string& path : cases) {
    MeshFile mesh;
    std::string error;
    ASSERT_FALSE(LoadMeshFile(path, &mesh, &error));
    const tool_run::Run run =
        Snapshot("--mesh " + path + " --frames-csv " + In("frames.csv") + " --line-ends " + In("ends.txt") + " " +
                 In("out.png"));
    EXPECT_EQ(run.exitCode, 1) << path;
    EXPECT_EQ(run.errors, "tangent-frames-snapshot: " + error + "\n");
    EXPECT_TRUE(fs::is_empty(dir_)) << path;
  }
}

}  // namespace
