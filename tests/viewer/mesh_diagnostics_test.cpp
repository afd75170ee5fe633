// What the snapshot tool says is wrong with the test meshes' frames
// (tests/meshes/), each figure worked out by hand from the mesh file: the
// quads mirrored in u, the face of one repeated uv beside a good face, the
// sliver, and the glTF quads whose stored tangents are turned.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "draw.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

const fs::path kMeshes = fs::path(TF_SOURCE_DIR) / "tests" / "meshes";

using tool_run::ReadFile;

class MeshDiagnostics : public testing::Test {
 protected:

  using Run = tool_run::Output;
  // The tool on a test mesh, in this test's folder.
  Run Tool(const std::string& mesh, const std::string& arguments) {
    return tool_run::RunIn(dir_, tool_run::BuiltProgram("tangent-frames-snapshot"),
                           "--mesh '" + (kMeshes / mesh).string() + "' " + arguments);
  }

  // One column of a CSV this test wrote, by its header name, row by row.
  std::vector<std::string> Column(const std::string& file, const std::string& name) {
    std::ifstream in(dir_ / file);
    std::vector<std::string> values;
    int at = -1;
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
      if (at < 0) {
        for (size_t i = 0; i < fields.size(); ++i) {
          if (fields[i] == name) at = static_cast<int>(i);
        }
        if (at < 0) {
          ADD_FAILURE() << "no column " << name << " in " << file;
          return values;
        }
        continue;
      }
      values.push_back(static_cast<size_t>(at) < fields.size() ? fields[static_cast<size_t>(at)] : "");
    }
    return values;
  }
  double Number(const std::string& file, const std::string& name, size_t row) {
    const std::vector<std::string> values = Column(file, name);
    return row < values.size() ? std::strtod(values[row].c_str(), nullptr) : -1.0;
  }

  const tool_run::TestFolder folder_{"mesh-diagnostics"};
  const fs::path& dir_ = folder_.path();
};

using Strings = std::vector<std::string>;

// mirrored_quads.obj: faces (0,1,4) and (0,4,3) on the left with S = +x,
// (4,1,2) and (4,2,5) on the right, mirrored (determinant -1), S = -x; T is
// +y everywhere and N +z. Vertices 0 and 3 sum only +x (w = 1), 2 and 5 only
// -x (w = -1); on the seam, vertex 1 sums one face of each side and vertex 4
// two of each: their binormals cancel to the zero vector, a frame with no
// handedness, flagged.
TEST_F(MeshDiagnostics, MirroredQuadsHaveOppositeHandednessAndTheirSeam) {
  const Run run = Tool("mirrored_quads.obj", "--frames-csv f.csv --columns all --faces-csv faces.csv --check");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Column("f.csv", "handedness"), (Strings{"1", "0", "-1", "1", "0", "-1"}));
  EXPECT_EQ(Column("f.csv", "seam"), (Strings{"0", "1", "0", "0", "1", "0"}));
  EXPECT_EQ(Column("f.csv", "mirrored_faces"), (Strings{"0", "1", "2", "0", "2", "1"}));
  EXPECT_EQ(Column("f.csv", "faces"), (Strings{"2", "2", "2", "1", "4", "1"}));
  EXPECT_EQ(Column("f.csv", "flagged"), (Strings{"0", "1", "0", "0", "1", "0"}));
  EXPECT_EQ(Column("f.csv", "binormal_x"), (Strings{"1", "0", "-1", "1", "0", "-1"}));
  EXPECT_EQ(Column("f.csv", "stored_tangent_w"), Column("f.csv", "handedness"));
  EXPECT_EQ(Column("faces.csv", "uv_determinant"), (Strings{"1", "1", "-1", "-1"}));
  EXPECT_EQ(Column("faces.csv", "mirrored"), (Strings{"0", "0", "1", "1"}));
  EXPECT_NE(run.output.find("vertices: 2 on a seam of mirrored faces, 2 of negative handedness\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("check: passed\n"), std::string::npos) << run.output;
}

// shared_uv.obj: face (0,1,2), whose corners all have the uv (0.5, 0.5),
// determinant 0, beside the good face (0,3,4). The bad face's infinite r
// times its zero brackets makes NaN sums at vertices 0, 1 and 2 (vertex 0
// also sums the good face: NaN spreads through it); vertices 3 and 4 have
// the good face's frame alone, B = (1,-1,0)/sqrt 2, T = (1,1,0)/sqrt 2, at
// right angles. --check fails, and the skew it names is vertex 3's, the
// good face's own vertex, the first finite one.
TEST_F(MeshDiagnostics, DegenerateUvMakesItsCornersNonFiniteAndFailsTheCheck) {
  const Run run = Tool("shared_uv.obj", "--frames-csv f.csv --columns all --faces-csv faces.csv --check");
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_EQ(run.errors, "") << "a failed check is no error of the run";
  for (const char* line : {"mesh: 5 vertices, 2 faces\n", "non-finite frames: 3 (the first at vertex 0)\n",
                           "faces: 1 with degenerate texture coordinates, 0 of zero area, 0 mirrored\n",
                           "largest skew: 0.00 degrees off a right angle, at vertex 3\n", "check: failed\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
  EXPECT_EQ(Column("f.csv", "finite"), (Strings{"0", "0", "0", "1", "1"}));
  EXPECT_EQ(Column("f.csv", "flagged"), (Strings{"1", "1", "1", "0", "0"}));
  EXPECT_EQ(Column("f.csv", "degenerate_faces"), (Strings{"1", "1", "1", "0", "0"}));
  EXPECT_EQ(Column("f.csv", "handedness")[3], "1");
  EXPECT_EQ(Column("faces.csv", "degenerate_uv"), (Strings{"1", "0"}));
  EXPECT_EQ(Column("faces.csv", "uv_determinant"), (Strings{"0", "0.5"}));
  // the files asked for are written all the same: they show what failed
  EXPECT_TRUE(fs::exists(dir_ / "f.csv") && fs::exists(dir_ / "faces.csv"));

  // in a picture the flagged vertices are magenta, crossed where their own
  // lines cannot be drawn; the plain picture has no magenta at all
  auto magenta = [&](const std::string& options) {
    EXPECT_EQ(Tool("shared_uv.obj", "--size 200x150 " + options + " p.png").exitCode, 0) << options;
    tool_run::Image image;
    EXPECT_TRUE(tool_run::ReadPng(dir_ / "p.png", &image));
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) count += image.At(x, y) == (kFlaggedColour & 0xffffff);
    }
    return count;
  };
  EXPECT_EQ(magenta(""), 0);
  EXPECT_GT(magenta("--colour-lines flags"), 20);
}

// sliver.obj: the sliver (0,1,2) has edges e1 = (1,0,0), e2 = (2,1e-6,0)
// and uv differences (0.5, 0), (1, 0.001): determinant 0.0005, r = 2000,
// S = 2000 * 0.001 * e1 = (2,0,0), T = 2000 * (0.5 e2 - e1) = (0, 0.001, 0),
// an area of 5e-7. The good face (0,1,3) (determinant 0.5, area 0.5) has
// S = (2,0,0) and T = (0,1,0): the sliver weighs as much in its corners'
// binormals as the good face, on a millionth of its area.
TEST_F(MeshDiagnostics, SliverWeighsAsMuchAsTheGoodFace) {
  ASSERT_EQ(Tool("sliver.obj", "--faces-csv faces.csv").exitCode, 0);
  struct Expected {
    const char* column;
    double sliver, good;
  };
  for (const Expected& e : {Expected{"uv_determinant", 0.0005, 0.5}, Expected{"area", 5e-7, 0.5},
                            Expected{"binormal_weight", 2, 2}, Expected{"tangent_weight", 0.001, 1}}) {
    EXPECT_NEAR(Number("faces.csv", e.column, 0), e.sliver, 1e-6 * e.sliver) << e.column;
    EXPECT_NEAR(Number("faces.csv", e.column, 1), e.good, 1e-6 * e.good) << e.column;
  }
}

// quad_tangent_turned.gltf: the quad's computed frame is B = +x, T = +y,
// N = +z, w = 1, so glTF's convention gives the tangent (1,0,0) with w = -1;
// the file stores that but for vertex 2's, turned 30 degrees about the
// normal. The check catches that one vertex with its angle, and passes
// with a tolerance above it.
TEST_F(MeshDiagnostics, TurnedStoredTangentIsCaughtWithItsAngle) {
  const Run run = Tool("quad_tangent_turned.gltf", "--frames-csv f.csv --columns index,file,handedness --check");
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_NE(run.output.find("stored tangents: 4 compared, 1 beyond 1 degrees or of the other w, "
                            "the largest 30.00 degrees at vertex 2\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Column("f.csv", "file_tangent_w_agrees"), (Strings{"1", "1", "1", "1"}));
  for (size_t vertex = 0; vertex < 4; ++vertex) {
    EXPECT_NEAR(Number("f.csv", "file_tangent_angle", vertex), vertex == 2 ? 30.0 : 0.0, 1e-4) << vertex;
  }
  const Run tolerant = Tool("quad_tangent_turned.gltf", "--check --tolerance 30.5");
  EXPECT_EQ(tolerant.exitCode, 0) << tolerant.output;
  EXPECT_NE(tolerant.output.find("all within 30.5 degrees and of the same w"), std::string::npos) << tolerant.output;
  const Run strict = Tool("quad_tangent_turned.gltf", "--check --tolerance 29.5");
  EXPECT_EQ(strict.exitCode, 1) << strict.output;

  // quad_tangent.gltf stores (0.6, 0.8, 0) with w = +1 at every vertex:
  // 53.13 degrees off (atan2(0.8, 0.6)), and the other w
  const Run leaning = Tool("quad_tangent.gltf", "--frames-csv g.csv --columns file --check --tolerance 60");
  EXPECT_EQ(leaning.exitCode, 1);
  EXPECT_NE(leaning.output.find("4 compared, 4 beyond 60 degrees or of the other w, the largest 53.13 degrees at "
                                "vertex 0\n"),
            std::string::npos)
      << leaning.output;
  EXPECT_EQ(Column("g.csv", "file_tangent_w_agrees"), (Strings{"0", "0", "0", "0"}));
}

// The sphere has no file tangents: asking for the file's columns of it is
// refused before anything is written; a mesh file without TANGENT likewise.
TEST_F(MeshDiagnostics, FileColumnsNeedAFileWithTangents) {
  const Run run = Tool("sliver.obj", "--frames-csv f.csv --columns file_tangent_angle");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.errors.find("this mesh has none"), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(dir_ / "f.csv"));
}

}  // namespace
