// This build's snapshot tool draws the same pictures as another build's, bit
// for bit: the ARM64 build against the x86-64 one, the plain-paths build
// against the one with its SSE2 and AVX2 paths. The other build's tool
// (TF_REFERENCE_SNAPSHOT_TOOL, defined by CMake) runs natively; this build's
// runs through its emulator when it has one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

// Views that reach every stage: lit triangles, the frame-vector lines and the
// overlay's text and rectangles; clipping at the window's edges when zoomed
// in; wireframe lines; a size that is no multiple of any span width. One or
// two frames each, so the overlay's frame rate is still 0 under any emulator.
struct View {
  const char* name;
  const char* arguments;
};
const View kViews[] = {
    {"the starting view, 800x600", ""},
    {"turned and zoomed in", "--yaw 0.7 --pitch 1.9 --zoom -12"},
    {"wireframe at 320x240", "--wireframe --size 320x240"},
    {"turned the other way, far, 257x131, second frame", "--size 257x131 --yaw -2.5 --pitch 0.3 --zoom -35 --frames 2"},
    {"wireframe close up at 1280x960", "--size 1280x960 --zoom -8 --wireframe --yaw 1.2"},
    {"a frame view: surface by skew, lines by handedness, longer, two vectors",
     "--colour-surface skew --colour-lines handedness --line-length 1.5 --vectors normal,binormal --yaw 2.9"},
    // a user's mesh: read, prepared and framed the same on every processor
    {"an OBJ cube with split seams", "--mesh " TF_SOURCE_DIR "/tests/meshes/cube_seams.obj --yaw 0.6"},
    {"a glTF quad, 400x300", "--mesh " TF_SOURCE_DIR "/tests/meshes/quad.glb --size 400x300 --pitch 2.5"},
};

fs::path Scratch(const char* which) {
  return fs::temp_directory_path() / ("snapshot-match-" + std::to_string(getpid()) + "-" + which + ".png");
}

TEST(SnapshotMatch, EveryViewHasTheReferenceBuildsPixels) {
  const std::string reference = TF_REFERENCE_SNAPSHOT_TOOL;
  ASSERT_TRUE(fs::exists(reference)) << reference << " is missing: build the reference (the default preset) first";
  const fs::path theirs = Scratch("reference"), ours = Scratch("this");
  for (const View& view : kViews) {
    SCOPED_TRACE(view.name);
    const tool_run::Run referenceRun =
        tool_run::RunCommand(reference + " " + theirs.string() + " " + view.arguments);
    ASSERT_EQ(referenceRun.exitCode, 0) << referenceRun.errors;
    const tool_run::Run run = tool_run::RunBuilt("tangent-frames-snapshot", ours.string() + " " + view.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    tool_run::Image expected, actual;
    ASSERT_TRUE(tool_run::ReadPng(theirs, &expected));
    ASSERT_TRUE(tool_run::ReadPng(ours, &actual));
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    long differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < expected.height; ++y) {
      for (int x = 0; x < expected.width; ++x) {
        if (actual.At(x, y) == expected.At(x, y)) continue;
        if (differing++ == 0) firstX = x, firstY = y;
      }
    }
    EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << "): 0x" << std::hex
                            << (firstX >= 0 ? actual.At(firstX, firstY) : 0u) << " instead of 0x"
                            << (firstX >= 0 ? expected.At(firstX, firstY) : 0u);
  }
  fs::remove(theirs);
  fs::remove(ours);
}

using tool_run::ReadFile;

// The frame diagnostics' tables (every column, every face) and the check's
// lines have the reference build's bytes: the angles are computed with the
// program's own arc tangent, the rest in single precision in a fixed order.
// The sphere, and the test meshes whose frames are NaN or mirrored.
TEST(SnapshotMatch, DiagnosticTablesHaveTheReferenceBuildsBytes) {
  const std::string reference = TF_REFERENCE_SNAPSHOT_TOOL;
  ASSERT_TRUE(fs::exists(reference)) << reference << " is missing: build the reference (the default preset) first";
  const fs::path meshes = fs::path(TF_SOURCE_DIR) / "tests" / "meshes";
  const std::string dir = fs::temp_directory_path().string() + "/snapshot-match-" + std::to_string(getpid());
  fs::create_directories(dir);
  for (const std::string mesh : {"", "shared_uv.obj", "mirrored_quads.obj", "quad_tangent_turned.gltf"}) {
    SCOPED_TRACE(mesh.empty() ? "the sphere" : mesh);
    const std::string meshOption = mesh.empty() ? "" : " --mesh '" + (meshes / mesh).string() + "' --check";
    const std::string columns = mesh.find("gltf") != std::string::npos ? "all,file" : "all";
    const auto arguments = [&](const std::string& side) {
      return meshOption + " --columns " + columns + " --frames-csv " + dir + "/" + side + "-frames.csv --faces-csv " +
             dir + "/" + side + "-faces.csv >" + dir + "/" + side + "-check.txt";
    };
    const tool_run::Run referenceRun = tool_run::RunCommand(reference + arguments("reference"));
    const tool_run::Run run = tool_run::RunBuilt("tangent-frames-snapshot", arguments("this"));
    EXPECT_EQ(run.exitCode, referenceRun.exitCode) << run.errors;
    for (const char* table : {"-frames.csv", "-faces.csv", "-check.txt"}) {
      const std::string expected = ReadFile(dir + "/reference" + table);
      EXPECT_FALSE(expected.empty() && std::string(table) != "-check.txt") << table;
      EXPECT_TRUE(ReadFile(dir + "/this" + table) == expected) << table << " differs";
    }
  }
  fs::remove_all(dir);
}

}  // namespace
