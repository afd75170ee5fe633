// Frame views: the viewer's command line for them, the colours they draw in,
// and the frame they leave as it was with the default settings.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <standin/testing.h>

#include "draw.h"
#include "main.h"
#include "reports.h"

namespace {

struct Taken {
  const char* commandLine;
  ViewColour surface, lines;
  float lineLength;
  bool normals, tangents, binormals;
  const char* rest;
};

// Options first, the file after them, blanks in its name kept.
TEST(TakeViewOptions, ReadsTheOptionsBeforeTheFile) {
  using enum ViewColour;
  const Taken cases[] = {
      {"", None, None, 0, true, true, true, ""},
      {"  my mesh.obj", None, None, 0, true, true, true, "my mesh.obj"},
      {"--colour-surface handedness cube.obj", Handedness, None, 0, true, true, true, "cube.obj"},
      {"--colour-lines=skew --line-length 2.5 --vectors binormal", None, Skew, 2.5f, false, false, true, ""},
      {" --vectors=normal,tangent  --colour-lines flags \"C:\\a b.glb\"", None, Flags, 0, true, true, false,
       "\"C:\\a b.glb\""},
      {"--vectors none -- --odd-name.obj", None, None, 0, false, false, false, "--odd-name.obj"},
      {"--colour-surface skew --colour-surface none", None, None, 0, true, true, true, ""},
  };
  for (const Taken& c : cases) {
    FrameViewSettings settings;
    std::string rest, error;
    ASSERT_TRUE(TakeViewOptions(c.commandLine, &settings, &rest, &error)) << c.commandLine << ": " << error;
    EXPECT_EQ(settings.surface, c.surface) << c.commandLine;
    EXPECT_EQ(settings.lines, c.lines) << c.commandLine;
    EXPECT_EQ(settings.lineLength, c.lineLength) << c.commandLine;
    EXPECT_EQ(settings.normals, c.normals) << c.commandLine;
    EXPECT_EQ(settings.tangents, c.tangents) << c.commandLine;
    EXPECT_EQ(settings.binormals, c.binormals) << c.commandLine;
    EXPECT_EQ(rest, c.rest) << c.commandLine;
  }
}

TEST(TakeViewOptions, RefusesWhatItCannotUseAndChangesNothing) {
  struct Refused {
    const char* commandLine;
    const char* error;
  };
  const Refused cases[] = {
      {"--wireframe cube.obj", "unknown option '--wireframe'"},
      {"--colour-surface shiny", "--colour-surface: cannot use 'shiny': expected handedness, skew, flags or none"},
      {"--colour-lines", "--colour-lines: cannot use '': expected handedness, skew, flags or none"},
      {"--line-length 0", "--line-length: cannot use '0': expected a length from 1.2e-38 to 3.4e38"},
      {"--line-length=-2", "--line-length: cannot use '-2': expected a length from 1.2e-38 to 3.4e38"},
      {"--line-length inf", "--line-length: cannot use 'inf': expected a length from 1.2e-38 to 3.4e38"},
      {"--line-length 1e39", "--line-length: cannot use '1e39': expected a length from 1.2e-38 to 3.4e38"},
      {"--line-length 1e-40", "--line-length: cannot use '1e-40': expected a length from 1.2e-38 to 3.4e38"},
      {"--line-length 2m", "--line-length: cannot use '2m': expected a length from 1.2e-38 to 3.4e38"},
      {"--vectors normal,bitangent",
       "--vectors: cannot use 'normal,bitangent': expected normal, tangent, binormal separated by commas, or none"},
      {"--colour-lines skew --vectors",
       "--vectors: cannot use '': expected normal, tangent, binormal separated by commas, or none"},
  };
  for (const Refused& c : cases) {
    FrameViewSettings settings;
    std::string rest = "untouched", error;
    EXPECT_FALSE(TakeViewOptions(c.commandLine, &settings, &rest, &error)) << c.commandLine;
    EXPECT_EQ(error, c.error) << c.commandLine;
    EXPECT_TRUE(settings.IsDefault()) << c.commandLine;
    EXPECT_EQ(rest, "untouched") << c.commandLine;
  }
}

// A bad option is one report from WinMain and exit code 1, before any window.
TEST(TakeViewOptions, ViewerWithABadOptionIsOneReport) {
  standin::CaptureMessageBoxes(true);
  std::string line = "--colour-lines shiny cube.obj";
  EXPECT_EQ(WinMain(nullptr, nullptr, line.data(), 0), 1);
  ExpectReports({{"--colour-lines: cannot use 'shiny': expected handedness, skew, flags or none", ".\\main",
                  "WinMain"}});
  EXPECT_EQ(standin::CallCount(standin::Op::CreateWindow), 0u);
  EXPECT_TRUE(FrameView.IsDefault());
}

// The file follows the options: here a bad one, whose report names it.
TEST(TakeViewOptions, ViewerTakesTheFileAfterTheOptions) {
  standin::CaptureMessageBoxes(true);
  const std::string path = std::string(TF_SOURCE_DIR) + "/tests/meshes/bad/no_uv.obj";
  std::string line = "--vectors normal --line-length=0.5 " + path;
  EXPECT_EQ(WinMain(nullptr, nullptr, line.data(), 0), 1);
  ExpectReports({{path + ": no texture coordinates (vt): the frames are computed from u and v", ".\\main",
                  "WinMain"}});
  EXPECT_TRUE(FrameView.normals && !FrameView.tangents && !FrameView.binormals);
  EXPECT_EQ(FrameView.lineLength, 0.5f);
}

// The colours: each handedness its own, the skew ramp from white through
// yellow to orange-red and no further, and none of them a vector's colour.
TEST(FrameViewColours, HandednessAndSkew) {
  EXPECT_EQ(HandednessColour(1.0f), 0xff2080ffu);
  EXPECT_EQ(HandednessColour(-1.0f), 0xffff8020u);
  EXPECT_EQ(HandednessColour(0.0f), 0xff808080u);
  struct Ramp {
    float skew;
    D3DCOLOR colour;
  };
  for (const Ramp& r : {Ramp{0.0f, 0xffffffff}, Ramp{5.0f, 0xffffff80}, Ramp{10.0f, 0xffffff00},
                        Ramp{20.0f, 0xffff4000}, Ramp{90.0f, 0xffff4000}, Ramp{-1.0f, kFlaggedColour}}) {
    EXPECT_EQ(SkewColour(r.skew), r.colour) << r.skew;
  }
  EXPECT_EQ(SkewColour(std::numeric_limits<float>::quiet_NaN()), kFlaggedColour);
  for (float skew = 0.0f; skew <= 30.0f; skew += 0.25f) {
    const D3DCOLOR colour = SkewColour(skew);
    EXPECT_TRUE(colour != 0xff00ff00 && colour != 0xffff0000 && colour != 0xff0000ff) << skew;
  }
}

}  // namespace
