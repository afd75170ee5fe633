// The snapshot tool as a user runs it: the PNG it writes holds the frame in
// the right channel order and size; its command line is a conventional one
// (help, version, both GNU option forms, errors that name what they refuse);
// the CSV of the prepared mesh reads back to the same bits; and a run that
// cannot draw or write in full says why, exits 1 and leaves an existing file
// as it was. The tool and the viewer are built beside this test's executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "draw.h"
#include "standin/testing.h"
#include "standin/window_testing.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }
fs::path ToolPath() { return BuildDir() / "tangent-frames-snapshot"; }

// A folder of its own for each test, removed at the end.
class SnapshotTool : public testing::Test {
 protected:
  const tool_run::TestFolder folder_{"snapshot-test"};
  const fs::path& dir_ = folder_.path();
};

using tool_run::ReadFile;
using ToolRun = tool_run::Output;

// Runs `prefix` (shell settings such as a ulimit) and then the tool with
// `arguments`, in `dir`; through the emulator in a cross build.
ToolRun RunTool(const fs::path& program, const std::string& arguments, const fs::path& dir,
                const std::string& prefix = "") {
  return tool_run::RunIn(dir, program, arguments, prefix);
}

using tool_run::Image;
using tool_run::ReadPng;

// Everything in the folder but the files named.
std::vector<std::string> OtherFiles(const fs::path& dir, std::vector<std::string> expected) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  return others;
}

TEST_F(SnapshotTool, WritesTheFrameAsAnRgbPng) {
  ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
  const ToolRun run = RunTool(ToolPath(), "out.png --size 320x200 --frames 2 --yaw 0.5", dir_);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, "");

  Image image;
  ASSERT_TRUE(ReadPng(dir_ / "out.png", &image));
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 200);
  // red, green, blue in that order: the background is 0x888800 and the
  // frame-rate bar 0x003737, which a swapped order would not give
  EXPECT_EQ(image.At(315, 100), 0x888800u);
  EXPECT_EQ(image.At(6, 21), 0x003737u);
  EXPECT_NE(image.At(160, 100), 0x888800u) << "the sphere is drawn";
  // a plain create's mode, not the private one of a temporary file
  EXPECT_NE(fs::status(dir_ / "out.png").permissions() & fs::perms::others_read, fs::perms::none);
  EXPECT_EQ(OtherFiles(dir_, {"out.png"}), std::vector<std::string>{});
}

// The README shows docs/snapshot.png as what `tangent-frames-snapshot
// out.png` writes: it must be that picture, pixel for pixel, or it is stale.
TEST_F(SnapshotTool, ReadmePictureIsWhatTheToolWritesNow) {
  ASSERT_EQ(RunTool(ToolPath(), "out.png", dir_).exitCode, 0);
  Image drawn, shown;
  ASSERT_TRUE(ReadPng(dir_ / "out.png", &drawn));
  ASSERT_TRUE(ReadPng(fs::path(TF_SOURCE_DIR) / "docs/snapshot.png", &shown));
  EXPECT_EQ(shown.width, drawn.width);
  EXPECT_EQ(shown.height, drawn.height);
  size_t differing = 0;
  for (size_t i = 0; i < std::min(shown.rgb.size(), drawn.rgb.size()); i += 3) {
    differing += !std::equal(&shown.rgb[i], &shown.rgb[i] + 3, &drawn.rgb[i]);
  }
  EXPECT_EQ(differing, 0u) << "pixels differ: make it again with build/tangent-frames-snapshot docs/snapshot.png";
}

TEST_F(SnapshotTool, TakesEveryOptionInBothGnuForms) {
  const char* const spaced = "--size 64x48 --frames 2 --yaw 0.5 --pitch 1.25 --zoom -15 --frames-csv a.csv a.png";
  const char* const joined = "--size=64x48 --frames=2 --yaw=0.5 --pitch=1.25 --zoom=-15 --frames-csv=b.csv -- b.png";
  ASSERT_EQ(RunTool(ToolPath(), spaced, dir_).exitCode, 0);
  ASSERT_EQ(RunTool(ToolPath(), joined, dir_).exitCode, 0);
  const std::string a = ReadFile(dir_ / "a.png");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, ReadFile(dir_ / "b.png"));
  EXPECT_EQ(ReadFile(dir_ / "a.csv"), ReadFile(dir_ / "b.csv"));
  // and the options did change the picture
  ASSERT_EQ(RunTool(ToolPath(), "--size 64x48 c.png", dir_).exitCode, 0);
  EXPECT_NE(a, ReadFile(dir_ / "c.png"));
}

// The raster's thread count changes no pixel, solid or wireframe, at a size
// of many tiles.
TEST_F(SnapshotTool, EveryThreadCountWritesTheSamePicture) {
  for (const char* view : {"", "--wireframe --zoom -9 --yaw 0.7"}) {
    const std::string common = std::string("--size 517x389 ") + view;
    ASSERT_EQ(RunTool(ToolPath(), common + " --threads 1 one.png", dir_).exitCode, 0) << view;
    const std::string one = ReadFile(dir_ / "one.png");
    ASSERT_FALSE(one.empty());
    for (const char* threads : {"2", "5", "16"}) {
      ASSERT_EQ(RunTool(ToolPath(), common + " --threads=" + threads + " many.png", dir_).exitCode, 0);
      EXPECT_EQ(ReadFile(dir_ / "many.png"), one) << threads << " threads " << view;
    }
    ASSERT_EQ(RunTool(ToolPath(), common + " all.png", dir_).exitCode, 0);
    EXPECT_EQ(ReadFile(dir_ / "all.png"), one) << "one thread per processor " << view;
  }
}

TEST_F(SnapshotTool, HelpAndVersionGoToStandardOutput) {
  const ToolRun help = RunTool(ToolPath(), "--help", dir_);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.errors, "");
  for (const char* option : {"--size", "--frames", "--yaw", "--pitch", "--zoom", "--wireframe", "--frames-csv",
                             "--line-ends", "--threads", "--columns", "--faces-csv", "--check", "--tolerance",
                             "--colour-surface", "--colour-lines", "--line-length", "--vectors", "--help",
                             "--version"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.output.rfind("Usage: tangent-frames-snapshot ", 0), 0u) << help.output;

  // both programs state the one version of the build
  const ToolRun version = RunTool(ToolPath(), "--version", dir_);
  const ToolRun viewer = RunTool(BuildDir() / "tangent-frames", "--version", dir_);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(viewer.exitCode, 0);
  EXPECT_EQ(version.output, std::string("tangent-frames-snapshot ") + TF_VERSION + "\n");
  EXPECT_EQ(viewer.output, std::string("tangent-frames ") + TF_VERSION + "\n");
  EXPECT_EQ(OtherFiles(dir_, {}), std::vector<std::string>{});
}

TEST_F(SnapshotTool, RefusesBadArgumentsNamingThem) {
  struct Case {
    const char* arguments;
    const char* named;  // what the message must quote
  };
  const Case cases[] = {
      {"", "no output file"},
      {"a.png b.png", "'b.png'"},
      {"a.jpg", "'a.jpg'"},                  // PNG data under another name
      {"snapshot", "'snapshot'"},            //
      {".png", "'.png'"},                    // no name before the extension
      {"a.png --size 0x100", "'0x100'"},     // empty client area
      {"a.png --size 640", "'640'"},         // no height
      {"a.png --size 640x480x2", "'640x480x2'"},
      {"a.png --size ' 5x 5'", "' 5x 5'"},   // blanks are no digits
      {"a.png --size=+5x5", "'+5x5'"},       //
      {"a.png --size 8193x10", "'8193x10'"}, //
      {"a.png --frames 0", "'0'"},           //
      {"a.png --frames 0x10", "'0x10'"},     // no other bases
      {"a.png --frames", "--frames needs a value"},
      {"a.png --yaw nan", "'nan'"},          //
      {"a.png --yaw ' 1'", "' 1'"},          //
      {"a.png --yaw 0x1p3", "'0x1p3'"},      // no hexadecimal floats
      {"a.png --zoom 1e99", "'1e99'"},       // beyond single precision
      {"a.png --yaw 1e-50", "'1e-50'"},      // would be taken as 0
      {"a.png --yaw=-0.0000000000000000000000000000000000000000000000001", "'-0.0000000"},
      {"--frames-csv f.csv --line-ends e.txt", "give OUT.png too"},  // no picture to list lines of
      {"a.png --line-ends a.png", "'a.png' names the same file as OUT.png 'a.png'"},
      {"a.png --line-ends ./a.png", "'./a.png' names the same file as OUT.png"},
      {"a.png --frames-csv=a.png", "--frames-csv 'a.png' names the same file"},
      {"a.png --frames-csv f.csv --line-ends f.csv", "--line-ends 'f.csv' names the same file as --frames-csv"},
      {"a.png --pitch 1.5rad", "'1.5rad'"},  // trailing characters
      {"a.png --pitch=", "--pitch: cannot use ''"},
      {"a.png --wireframe=yes", "'yes'"},    // a switch takes no value
      {"a.png --frames-csv=", "--frames-csv: cannot use ''"},
      {"a.png --line-ends", "--line-ends needs a value"},
      {"a.png --threads 0", "'0'"},
      {"a.png --threads 257", "'257'"},
      {"a.png --unknown", "'--unknown'"},
      {"a.png -s 5x5", "'-s'"},
      {"--frames-csv f.csv --columns index,bogus", "unknown column 'bogus'"},
      {"--frames-csv f.csv --columns index,,u", "an empty name in 'index,,u'"},
      {"--frames-csv f.csv --columns=", "an empty name in ''"},
      {"--frames-csv f.csv --columns Index", "'Index'"},  // names are as the header writes them
      {"a.png --columns index", "give --frames-csv FILE too"},
      {"a.png --faces-csv a.png", "--faces-csv 'a.png' names the same file as OUT.png 'a.png'"},
      {"--frames-csv f.csv --faces-csv ./f.csv", "--faces-csv './f.csv' names the same file as --frames-csv"},
      {"--faces-csv e.txt a.png --line-ends e.txt", "names the same file as --line-ends"},
      {"a.png --tolerance 2", "give --check too"},
      {"--mesh m.obj --check --tolerance -1", "'-1'"},
      {"--mesh m.obj --check --tolerance 180.5", "'180.5'"},
      {"--check=yes", "'yes'"},
      {"--check", "--check has nothing to check: name the mesh file with --mesh FILE"},
      {"--frames-csv f.csv --check --tolerance 2", "--check has nothing to check"},
      // known only once the mesh is prepared, and still before anything is written
      {"--frames-csv f.csv --columns index,file_tangent_angle", "this mesh has none"},
      {"a.png --colour-surface shiny", "'shiny'"},
      {"a.png --colour-lines=", "--colour-lines: cannot use ''"},
      {"a.png --line-length 0", "'0'"},
      {"a.png --line-length -1", "'-1'"},
      {"a.png --vectors normal,bitangent", "'normal,bitangent'"},
      {"a.png --vectors normal,", "'normal,'"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(ToolPath(), c.arguments, dir_);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_EQ(run.output, "") << c.arguments;
    EXPECT_EQ(run.errors.rfind("tangent-frames-snapshot: ", 0), 0u) << c.arguments << "\n" << run.errors;
    EXPECT_NE(run.errors.find(c.named), std::string::npos) << c.arguments << "\n" << run.errors;
    EXPECT_NE(run.errors.find("--help"), std::string::npos) << c.arguments;
  }
  EXPECT_EQ(OtherFiles(dir_, {}), std::vector<std::string>{});
}

// The view's options are the viewer's own: each length the one takes the
// other takes, and each it refuses the other refuses with the same line. At
// the edges of single precision: its largest and smallest normal numbers are
// taken, a subnormal one or one that rounds to 0 or infinity is not.
TEST_F(SnapshotTool, LineLengthIsReadAsTheViewerReadsIt) {
  struct Case {
    const char* value;
    bool taken;
  };
  const Case cases[] = {
      {"1", true},          {"0.5", true},        {"+2.5e1", true},     {"3.4028234e38", true},
      {"1.1754944e-38", true},                    {"1.17549e-38", false},  // just below the smallest normal
      {"1e-40", false},     {"1.4e-45", false},   {"1e-50", false},     {"3.5e38", false},
      {"0", false},         {"-0", false},        {"-1", false},        {"inf", false},
      {"nan", false},       {"0x1p3", false},     {"2m", false},        {"", false},
  };
  for (const Case& c : cases) {
    const std::string value = c.value;
    FrameViewSettings viewer;
    std::string rest, viewerError;
    EXPECT_EQ(TakeViewOptions(("--line-length=" + value).c_str(), &viewer, &rest, &viewerError), c.taken) << value;
    const ToolRun run = RunTool(ToolPath(), "--line-length=" + value + " --help", dir_);
    if (c.taken) {
      EXPECT_EQ(run.exitCode, 0) << value << "\n" << run.errors;
      EXPECT_EQ(viewer.lineLength, std::strtof(c.value, nullptr)) << value;
    } else {
      EXPECT_EQ(run.exitCode, 2) << value;
      EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), "tangent-frames-snapshot: " + viewerError) << value;
      EXPECT_NE(viewerError.find("'" + value + "'"), std::string::npos) << viewerError;
    }
  }
}

// The CSV read back with strtof gives the prepared mesh's floats bit for bit.
TEST_F(SnapshotTool, FramesCsvReadsBackToTheMeshBits) {
  const ToolRun run = RunTool(ToolPath(), "--frames-csv frames.csv", dir_);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(OtherFiles(dir_, {"frames.csv"}), std::vector<std::string>{}) << "no PNG asked for";

  // the same mesh, prepared here
  standin::CaptureMessageBoxes(true);
  ASSERT_TRUE(Create(standin::CreateMemoryWindow(64, 64)));
  void* data = nullptr;
  ASSERT_EQ(ViewerState.mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
  const DWORD count = ViewerState.mesh->GetNumVertices();
  ASSERT_EQ(count, 240u);
  std::vector<TangentVertex> expected(static_cast<const TangentVertex*>(data),
                                      static_cast<const TangentVertex*>(data) + count);
  ViewerState.mesh->UnlockVertexBuffer();
  Destroy();

  std::ifstream in(dir_ / "frames.csv");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line,
            "index,position_x,position_y,position_z,normal_x,normal_y,normal_z,binormal_x,binormal_y,"
            "binormal_z,tangent_x,tangent_y,tangent_z,u,v");
  DWORD rows = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(rows, count) << "more rows than vertices";
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 15u) << line;
    EXPECT_EQ(fields[0], std::to_string(rows));
    const TangentVertex& v = expected[rows];
    const float want[14] = {v.position.x, v.position.y, v.position.z, v.normal.x,   v.normal.y,
                            v.normal.z,   v.binormal.x, v.binormal.y, v.binormal.z, v.tangent.x,
                            v.tangent.y,  v.tangent.z,  v.u,          v.v};
    for (int i = 0; i < 14; ++i) {
      char* end = nullptr;
      const float got = std::strtof(fields[i + 1].c_str(), &end);
      EXPECT_EQ(*end, '\0') << fields[i + 1];
      EXPECT_EQ(std::memcmp(&got, &want[i], sizeof got), 0)
          << "row " << rows << " column " << i + 1 << ": " << fields[i + 1];
    }
    ++rows;
  }
  EXPECT_EQ(rows, count);
}

// A CSV as rows of fields, the header first.
std::vector<std::vector<std::string>> ReadCsv(const fs::path& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// The column of `name` in a CSV's header; -1 when there is none.
int ColumnOf(const std::vector<std::string>& header, const std::string& name) {
  const auto at = std::find(header.begin(), header.end(), name);
  return at == header.end() ? -1 : static_cast<int>(at - header.begin());
}

// --columns picks the frames CSV's columns in the order named, groups and
// single names alike; "default" is the CSV without the option, byte for
// byte; the diagnostics read the sphere's seam and its negative handedness.
TEST_F(SnapshotTool, FramesCsvColumnsAsNamed) {
  ASSERT_EQ(RunTool(ToolPath(), "--frames-csv plain.csv", dir_).exitCode, 0);
  ASSERT_EQ(RunTool(ToolPath(), "--frames-csv named.csv --columns default", dir_).exitCode, 0);
  EXPECT_EQ(ReadFile(dir_ / "named.csv"), ReadFile(dir_ / "plain.csv"));

  const ToolRun picked = RunTool(ToolPath(), "--frames-csv picked.csv --columns=v,index,stored_tangent,seam", dir_);
  ASSERT_EQ(picked.exitCode, 0) << picked.errors;
  const auto rows = ReadCsv(dir_ / "picked.csv");
  ASSERT_EQ(rows.size(), 241u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"v", "index", "stored_tangent_x", "stored_tangent_y",
                                               "stored_tangent_z", "stored_tangent_w", "seam"}));
  EXPECT_EQ(rows[15][0], "0") << "ring 0's v";
  EXPECT_EQ(rows[16][0], "0.0666666701") << "ring 1's v";
  EXPECT_EQ(rows[15][1], "14");
  EXPECT_EQ(rows[15][5], "-1") << "vertex 14's w";
  int seams = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 7u) << r;
    seams += rows[r][6] == "1";
  }
  EXPECT_EQ(seams, 30);

  ASSERT_EQ(RunTool(ToolPath(), "--frames-csv all.csv --columns all", dir_).exitCode, 0);
  const auto all = ReadCsv(dir_ / "all.csv");
  for (const char* name : {"index", "u", "handedness", "stored_tangent_w", "angle_normal_binormal",
                           "angle_normal_tangent", "angle_binormal_tangent", "skew", "finite", "faces",
                           "mirrored_faces", "degenerate_faces", "seam", "flagged"}) {
    EXPECT_GE(ColumnOf(all[0], name), 0) << name;
  }
  EXPECT_EQ(ColumnOf(all[0], "file_tangent_angle"), -1) << "the sphere has no file of its own";
  const int skew = ColumnOf(all[0], "skew");
  ASSERT_GE(skew, 0);
  EXPECT_NEAR(std::strtod(all[225][skew].c_str(), nullptr), 16.374, 1e-3) << "vertex 224, the worst";
}

// --faces-csv: one row a face, the weight of each (the length of what it
// adds) beside its vector, the flags of the sphere's seam and poles.
TEST_F(SnapshotTool, FacesCsvHasEveryFaceAndItsFlags) {
  const ToolRun run = RunTool(ToolPath(), "--faces-csv faces.csv", dir_);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(OtherFiles(dir_, {"faces.csv"}), std::vector<std::string>{}) << "no PNG asked for";
  const auto rows = ReadCsv(dir_ / "faces.csv");
  ASSERT_EQ(rows.size(), 451u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"face", "corner_0", "corner_1", "corner_2", "uv_determinant", "area",
                                               "binormal_x", "binormal_y", "binormal_z", "tangent_x", "tangent_y",
                                               "tangent_z", "binormal_weight", "tangent_weight", "zero_area",
                                               "degenerate_uv", "mirrored"}));
  EXPECT_EQ((std::vector<std::string>(rows[1].begin(), rows[1].begin() + 4)),
            (std::vector<std::string>{"0", "0", "15", "16"}));
  int zeroArea = 0, mirrored = 0, degenerate = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 17u) << r;
    zeroArea += rows[r][14] == "1";
    degenerate += rows[r][15] == "1";
    mirrored += rows[r][16] == "1";
    EXPECT_EQ(rows[r][16] == "1", std::strtod(rows[r][4].c_str(), nullptr) < 0) << "face " << r - 1;
    // the weight is the length of the vector beside it
    const double x = std::strtod(rows[r][6].c_str(), nullptr), y = std::strtod(rows[r][7].c_str(), nullptr),
                 z = std::strtod(rows[r][8].c_str(), nullptr);
    EXPECT_NEAR(std::strtod(rows[r][12].c_str(), nullptr), std::sqrt(x * x + y * y + z * z), 1e-5 * (1 + std::fabs(x)))
        << "face " << r - 1;
  }
  EXPECT_EQ(zeroArea, 15);
  EXPECT_EQ(mirrored, 30);
  EXPECT_EQ(degenerate, 0);
}

// --check prints its lines on standard output and passes the sphere written
// out as a mesh file (every frame finite, no stored tangents to disagree);
// beside a picture it changes nothing of the picture.
TEST_F(SnapshotTool, CheckReportsTheSphere) {
  const std::string sphere = "--mesh '" + (fs::path(TF_SOURCE_DIR) / "tests" / "meshes" / "sphere.obj").string() + "'";
  const ToolRun run = RunTool(ToolPath(), sphere + " --check", dir_);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  for (const char* line : {"mesh: 240 vertices, 450 faces\n", "non-finite frames: 0\n",
                           "faces: 0 with degenerate texture coordinates, 15 of zero area, 30 mirrored\n",
                           "vertices: 30 on a seam of mirrored faces, 2 of negative handedness\n",
                           "largest skew: 16.37 degrees off a right angle, at vertex 224\n",
                           "stored tangents: none in the mesh\n", "check: passed\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  EXPECT_EQ(OtherFiles(dir_, {}), std::vector<std::string>{});

  ASSERT_EQ(RunTool(ToolPath(), sphere + " --size 64x48 plain.png", dir_).exitCode, 0);
  const ToolRun both = RunTool(ToolPath(), sphere + " --size 64x48 --check --tolerance 0.5 checked.png", dir_);
  EXPECT_EQ(both.exitCode, 0) << both.errors;
  EXPECT_EQ(ReadFile(dir_ / "checked.png"), ReadFile(dir_ / "plain.png"));
}

// Pixels of exactly `colour` in a picture, the overlay's legend (the bottom
// left, which writes in the vectors' colours) left out.
int CountColour(const Image& image, uint32_t colour) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (x < 120 && y > image.height - 110) continue;
      count += image.At(x, y) == colour;
    }
  }
  return count;
}

// The frame views: settings that ask for what the frame already draws give
// the default picture bit for bit; each vector can be left out and the lines
// made longer (the line ends say how many lines and how far); the surface
// takes the handedness colours, unlit, and the lines the skew ramp's.
TEST_F(SnapshotTool, FrameViewsColourAndChooseTheLines) {
  ASSERT_EQ(RunTool(ToolPath(), "--size 320x240 plain.png", dir_).exitCode, 0);
  const ToolRun same = RunTool(
      ToolPath(), "--size 320x240 --colour-surface none --colour-lines none --line-length 1 "
                  "--vectors binormal,normal,tangent same.png", dir_);
  ASSERT_EQ(same.exitCode, 0) << same.errors;
  EXPECT_EQ(ReadFile(dir_ / "same.png"), ReadFile(dir_ / "plain.png"));

  struct Lines {
    const char* options;
    int lines;  // beside the frame-rate bar's two
    bool normals, tangents;
  };
  const Lines choices[] = {{"--vectors normal", 240, true, false},
                           {"--vectors tangent,binormal", 480, false, true},
                           {"--vectors none", 0, false, false}};
  for (const Lines& choice : choices) {
    const ToolRun run = RunTool(ToolPath(), std::string("--size 320x240 --line-ends ends.txt ") + choice.options +
                                                " out.png", dir_);
    ASSERT_EQ(run.exitCode, 0) << choice.options << "\n" << run.errors;
    const std::string ends = ReadFile(dir_ / "ends.txt");
    EXPECT_EQ(std::count(ends.begin(), ends.end(), '\n'), choice.lines + 2) << choice.options;
    Image image;
    ASSERT_TRUE(ReadPng(dir_ / "out.png", &image));
    EXPECT_EQ(CountColour(image, 0x00ff00) > 0, choice.normals) << choice.options;
    EXPECT_EQ(CountColour(image, 0xff0000) > 0, choice.tangents) << choice.options;
  }

  // longer normals reach farther from the sphere: the picture's green spans more
  auto greenSpan = [&](const char* options) {
    EXPECT_EQ(RunTool(ToolPath(), std::string("--size 320x240 --vectors normal ") + options + " n.png", dir_).exitCode, 0);
    Image image;
    EXPECT_TRUE(ReadPng(dir_ / "n.png", &image));
    int low = image.width, high = -1;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (image.At(x, y) == 0x00ff00 && !(x < 120 && y > image.height - 110)) low = std::min(low, x), high = std::max(high, x);
      }
    }
    return high - low;
  };
  EXPECT_GT(greenSpan("--line-length 2"), greenSpan("") + 10);

  ASSERT_EQ(RunTool(ToolPath(), "--size 320x240 --colour-surface handedness --colour-lines skew view.png", dir_).exitCode, 0);
  Image view, plain;
  ASSERT_TRUE(ReadPng(dir_ / "view.png", &view));
  ASSERT_TRUE(ReadPng(dir_ / "plain.png", &plain));
  EXPECT_GT(CountColour(view, HandednessColour(1.0f) & 0xffffff), 5000) << "most of the surface, w = +1, unlit";
  EXPECT_EQ(CountColour(plain, HandednessColour(1.0f) & 0xffffff), 0);
  EXPECT_EQ(CountColour(view, 0x00ff00) + CountColour(view, 0xff0000) + CountColour(view, 0x0000ff), 0)
      << "no line in its vector's colour";
  EXPECT_GT(CountColour(view, SkewColour(0.0f) & 0xffffff), 100) << "lines at right angles";
}

// --line-ends lists the last pixel of every line of the frame: the 720
// frame-vector lines and the two drawn edges of the frame-rate bar. More
// than half of them show a frame vector's colour in the picture (the rest
// lie under a later line or in the sphere's surface); in a list off by a
// pixel along the lines, under a fifth would.
TEST_F(SnapshotTool, ListsWhereTheFramesLinesEnd) {
  const ToolRun run = RunTool(ToolPath(), "--line-ends ends.txt out.png", dir_);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  Image image;
  ASSERT_TRUE(ReadPng(dir_ / "out.png", &image));
  std::ifstream ends(dir_ / "ends.txt");
  int count = 0;
  int coloured = 0;
  int x = 0;
  int y = 0;
  while (ends >> x >> y) {
    ++count;
    ASSERT_TRUE(x >= 0 && y >= 0 && x < image.width && y < image.height) << x << " " << y;
    const uint32_t pixel = image.At(x, y);
    if (pixel == 0x00FF00u || pixel == 0xFF0000u || pixel == 0x0000FFu) ++coloured;
  }
  EXPECT_TRUE(ends.eof()) << "only \"x y\" lines";
  EXPECT_EQ(count, 720 + 2);
  EXPECT_GT(coloured, count / 2);
}

// With no font at all the overlay's text is missing: the face lookup says
// which face and why, and the tool fails instead of writing a picture
// without its text.
TEST_F(SnapshotTool, NoFontFailsNamingTheFace) {
  std::ofstream(dir_ / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  const ToolRun run = RunTool(ToolPath(), "out.png --size 64x48", dir_,
                          "FONTCONFIG_FILE='" + (dir_ / "fonts.conf").string() + "'");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("no font face for \"Arial\": fontconfig lists no fonts at all"),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("the overlay's text could not be drawn"), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

// A write cut short (here by a file-size limit, as a full disk would) leaves
// the old file whole and names the system's reason; the next write that can
// finish replaces it.
TEST_F(SnapshotTool, FailedWriteKeepsTheOldFile) {
  const std::string old(300000, 'x');
  std::ofstream(dir_ / "out.png", std::ios::binary) << old;
  std::ofstream(dir_ / "out.csv", std::ios::binary) << old;
  const ToolRun run = RunTool(ToolPath(), "out.png --size 400x300", dir_, "ulimit -f 8;");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("cannot write out.png: File too large"), std::string::npos) << run.errors;
  EXPECT_EQ(ReadFile(dir_ / "out.png"), old);
  const ToolRun csv = RunTool(ToolPath(), "--frames-csv out.csv", dir_, "ulimit -f 8;");
  EXPECT_EQ(csv.exitCode, 1);
  EXPECT_NE(csv.errors.find("cannot write out.csv: File too large"), std::string::npos) << csv.errors;
  EXPECT_EQ(ReadFile(dir_ / "out.csv"), old);
  EXPECT_EQ(OtherFiles(dir_, {"out.png", "out.csv"}), std::vector<std::string>{}) << "temporary files left";
  // with no file before the write there is no old file to speak of
  const ToolRun fresh = RunTool(ToolPath(), "new.png --size 400x300", dir_, "ulimit -f 8;");
  EXPECT_EQ(fresh.exitCode, 1);
  EXPECT_NE(fresh.errors.find("cannot write new.png: File too large\n"), std::string::npos) << fresh.errors;
  EXPECT_EQ(fresh.errors.find("left as it was"), std::string::npos) << fresh.errors;
  EXPECT_EQ(OtherFiles(dir_, {"out.png", "out.csv"}), std::vector<std::string>{}) << "temporary files left";

  ASSERT_EQ(RunTool(ToolPath(), "out.png --size 400x300", dir_).exitCode, 0);
  Image image;
  EXPECT_TRUE(ReadPng(dir_ / "out.png", &image));
  EXPECT_EQ(image.width, 400);
}

// What a pipe holds once its writer has gone (the outputs here fit in its
// buffer, so the writer never waits for this reader).
std::string Drain(int reader) {
  std::string got;
  char buffer[4096];
  for (ssize_t n = 0; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  return got;
}

// Every output written where it is named: a FIFO and a FIFO reached through a
// symbolic link stay FIFOs and get the very bytes a regular file gets; "-"
// is standard output; a symbolic link to a regular file stays a link, and the
// file it names (relative to the link's own folder) is replaced, with no
// temporary file left in either folder.
TEST_F(SnapshotTool, WritesPipesAndStandardOutputInPlaceAndFollowsLinks) {
  const std::string view = "--size 64x48 ";
  ASSERT_EQ(RunTool(ToolPath(), view + "--frames-csv ref.csv --line-ends ref.txt ref.png", dir_).exitCode, 0);
  struct Output {
    const char* option;  // "" for OUT.png
    const char* reference;
    const char* name;    // the name given, ending as its option wants
  };
  const Output outputs[] = {{"", "ref.png", "pipe.png"}, {"--frames-csv ", "ref.csv", "pipe.csv"},
                            {"--line-ends ", "ref.txt", "pipe.txt"}};
  for (const Output& output : outputs) {
    const std::string reference = ReadFile(dir_ / output.reference);
    ASSERT_FALSE(reference.empty());
    // the picture is always asked for: --line-ends lists its lines
    const std::string picture = *output.option != '\0' ? " other.png" : "";
    for (const bool throughLink : {false, true}) {
      const fs::path fifo = dir_ / output.name;
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      const std::string link = std::string("link-") + output.name;
      if (throughLink) fs::create_symlink(output.name, dir_ / link);
      const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      const ToolRun run = RunTool(ToolPath(), view + output.option + (throughLink ? link : output.name) + picture, dir_);
      const std::string written = Drain(reader);
      close(reader);
      const std::string what = std::string(output.name) + (throughLink ? " through a link" : "");
      EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.errors;
      EXPECT_TRUE(fs::is_fifo(fifo)) << what;
      EXPECT_TRUE(written == reference) << what << ": " << written.size() << " bytes, not " << reference.size();
      if (throughLink) {
        EXPECT_TRUE(fs::is_symlink(dir_ / link)) << what;
      }
      fs::remove(fifo);
      fs::remove(dir_ / link);
      fs::remove(dir_ / "other.png");
    }
  }
  // "-": standard output, for the picture and for each list
  const ToolRun png = RunTool(ToolPath(), view + "-", dir_);
  EXPECT_EQ(png.exitCode, 0) << png.errors;
  EXPECT_TRUE(png.output == ReadFile(dir_ / "ref.png")) << png.output.size() << " bytes";
  const ToolRun csv = RunTool(ToolPath(), view + "--frames-csv -", dir_);
  EXPECT_EQ(csv.exitCode, 0) << csv.errors;
  EXPECT_EQ(csv.output, ReadFile(dir_ / "ref.csv"));
  const ToolRun ends = RunTool(ToolPath(), view + "--line-ends - out.png", dir_);
  EXPECT_EQ(ends.exitCode, 0) << ends.errors;
  EXPECT_EQ(ends.output, ReadFile(dir_ / "ref.txt"));
  EXPECT_EQ(RunTool(ToolPath(), view + "--frames-csv - -", dir_).exitCode, 2) << "two outputs on one stream";
  EXPECT_EQ(RunTool(ToolPath(), view + "--check -", dir_).exitCode, 2) << "a picture among the check's lines";
  fs::remove(dir_ / "out.png");

  // links to regular files, one relative to a folder of its own
  fs::create_directories(dir_ / "links");
  fs::create_directories(dir_ / "files");
  std::ofstream(dir_ / "files" / "real.png") << "old";
  std::ofstream(dir_ / "files" / "real.csv") << "old";
  fs::create_symlink("../files/real.png", dir_ / "links" / "link.png");
  fs::create_symlink(dir_ / "files" / "real.csv", dir_ / "links" / "link.csv");
  fs::create_symlink("../files/new.png", dir_ / "links" / "new.png");  // names no file yet
  const ToolRun linked = RunTool(ToolPath(), view + "--frames-csv links/link.csv links/link.png", dir_);
  EXPECT_EQ(linked.exitCode, 0) << linked.errors;
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "link.png"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "link.csv"));
  EXPECT_TRUE(ReadFile(dir_ / "files" / "real.png") == ReadFile(dir_ / "ref.png"));
  EXPECT_EQ(ReadFile(dir_ / "files" / "real.csv"), ReadFile(dir_ / "ref.csv"));
  EXPECT_EQ(RunTool(ToolPath(), view + "links/new.png", dir_).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "new.png"));
  EXPECT_TRUE(ReadFile(dir_ / "files" / "new.png") == ReadFile(dir_ / "ref.png"));
  EXPECT_EQ(OtherFiles(dir_ / "links", {"link.png", "link.csv", "new.png"}), std::vector<std::string>{});
  EXPECT_EQ(OtherFiles(dir_ / "files", {"real.png", "real.csv", "new.png"}), std::vector<std::string>{});
  // a loop of links is refused with the system's reason, and stays as it was
  fs::create_symlink("loop-b.png", dir_ / "loop-a.png");
  fs::create_symlink("loop-a.png", dir_ / "loop-b.png");
  const ToolRun loop = RunTool(ToolPath(), view + "loop-a.png", dir_);
  EXPECT_EQ(loop.exitCode, 1);
  EXPECT_NE(loop.errors.find("cannot write loop-a.png: Too many levels of symbolic links"), std::string::npos)
      << loop.errors;
  EXPECT_TRUE(fs::is_symlink(dir_ / "loop-a.png"));
}

// Device nodes made here (where this user may make them): a sink is written
// and stays the device; a full device fails the write with its reason and
// stays too, and no old file is spoken of. Where no node can be made, the
// FIFO cases above stand in.
TEST_F(SnapshotTool, WritesDeviceNodesInPlace) {
  const fs::path sink = dir_ / "sink.png";
  const fs::path full = dir_ / "full.csv";
  // the numbers of /dev/null and /dev/full
  if (mknod(sink.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device nodes may be made here: " << std::strerror(errno);
  }
  const int opened = open(sink.c_str(), O_WRONLY);
  if (opened < 0) GTEST_SKIP() << "device nodes cannot be opened here (a nodev mount): " << std::strerror(errno);
  close(opened);
  const ToolRun written = RunTool(ToolPath(), "--size 64x48 --line-ends sink.png out.png", dir_);
  EXPECT_EQ(written.exitCode, 0) << written.errors;
  const ToolRun failed = RunTool(ToolPath(), "--size 64x48 --frames-csv full.csv", dir_);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.errors, "tangent-frames-snapshot: cannot write full.csv: No space left on device\n");
  const ToolRun picture = RunTool(ToolPath(), "--size 64x48 sink.png", dir_);
  EXPECT_EQ(picture.exitCode, 0) << picture.errors;
  for (const fs::path& node : {sink, full}) {
    struct stat status{};
    ASSERT_EQ(lstat(node.c_str(), &status), 0) << node;
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << node << " is no device now";
  }
  EXPECT_EQ(OtherFiles(dir_, {"sink.png", "full.csv", "out.png"}), std::vector<std::string>{});
}

// SIGTERM or SIGINT while the picture is being written: the process ends by
// that signal, as it would have, the temporary file is gone and the old
// picture is as it was. The signal goes as soon as the temporary file
// appears (inotify), well within the write of a 2048x2048 picture.
TEST_F(SnapshotTool, SignalsDuringAWriteRemoveTheTemporaryFile) {
  const std::string old = "the old picture";
  for (const int signal : {SIGTERM, SIGINT}) {
    std::ofstream(dir_ / "out.png") << old;
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
    const std::string command = "exec " + tool_run::Emulator() + "'" + ToolPath().string() +
                                "' --size 2048x2048 out.png 2>/dev/null";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // as a shell starts it: the signals with their own actions
      std::signal(SIGTERM, SIG_DFL);
      std::signal(SIGINT, SIG_DFL);
      if (chdir(dir_.c_str()) == 0) execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(child, 0);
    bool seen = false;
    alignas(inotify_event) char events[4096];
    while (!seen) {
      const ssize_t got = read(watch, events, sizeof events);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && std::string(event->name).rfind("out.png.", 0) == 0) seen = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    close(watch);
    ASSERT_TRUE(seen) << "no temporary file appeared";
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ": the write ended first, status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ReadFile(dir_ / "out.png"), old) << "signal " << signal;
    EXPECT_EQ(OtherFiles(dir_, {"out.png"}), std::vector<std::string>{}) << "signal " << signal;
  }
}

// A large frame under an address-space limit: with room for the device's
// buffers the picture is written, the frame drawn in them moving out to be
// written with no second copy (480 MB holds the 384 MiB of buffers but not
// a copy of the 256 MiB frame beside them); with less, the failed
// allocation becomes a failed call and a report naming what the memory was
// for, not an abort.
TEST_F(SnapshotTool, LargeFrameUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
  if (tool_run::UnderEmulator()) GTEST_SKIP() << "the emulator's own memory does not fit under an address-space limit";
  for (const char* limit : {"ulimit -v 800000;", "ulimit -v 480000;"}) {
    const ToolRun fits = RunTool(ToolPath(), "big.png --size 8192x8192", dir_, limit);
    EXPECT_EQ(fits.exitCode, 0) << limit << "\n" << fits.errors;
    Image image;
    EXPECT_TRUE(ReadPng(dir_ / "big.png", &image)) << limit;
    EXPECT_EQ(image.width, 8192) << limit;
    fs::remove(dir_ / "big.png");
  }

  // too little for the device's buffers: the line before the report says what they need
  const ToolRun device = RunTool(ToolPath(), "big.png --size 8192x8192", dir_, "ulimit -v 300000;");
  EXPECT_EQ(device.exitCode, 1);
  EXPECT_EQ(device.errors.rfind("tangent-frames-snapshot: cannot create the device: out of memory for its "
                                "8192x8192 back buffer and depth buffer (384 MiB)\nFailed Creating Rendering Device\n",
                                0),
            0u)
      << device.errors;
  const ToolRun tight = RunTool(ToolPath(), "big.png --size 8192x8192", dir_, "ulimit -v 200000;");
  EXPECT_EQ(tight.exitCode, 1) << tight.errors;
  EXPECT_NE(tight.errors.find("out of memory for "), std::string::npos) << tight.errors;
  EXPECT_FALSE(fs::exists(dir_ / "big.png"));
}

}  // namespace
