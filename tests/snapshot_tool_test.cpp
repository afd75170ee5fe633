// The snapshot tool as a user runs it: the PNG it writes holds the frame in
// the right channel order and size, and bad arguments give the usage and
// exit code 2. The tool is built beside this test's executable.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path ToolPath() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "tangent-frames-snapshot";
}

struct ToolRun {
  int exitCode = -1;
  std::string errors;
};

ToolRun RunTool(const std::string& arguments) {
  const fs::path errors =
      fs::temp_directory_path() / ("snapshot-errors-" + std::to_string(getpid()));
  const std::string command = ToolPath().string() + " " + arguments + " 2>" + errors.string();
  const int status = std::system(command.c_str());
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* file = std::fopen(errors.c_str(), "r")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) run.errors.append(buffer, got);
    std::fclose(file);
  }
  fs::remove(errors);
  return run;
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  uint32_t At(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

bool ReadPng(const fs::path& path, Image* image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}

TEST(SnapshotTool, WritesTheFrameAsAnRgbPng) {
  ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
  const fs::path out =
      fs::temp_directory_path() / ("snapshot-" + std::to_string(getpid()) + ".png");
  const ToolRun run = RunTool(out.string() + " --size 320x200 --frames 2 --yaw 0.5");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");

  Image image;
  ASSERT_TRUE(ReadPng(out, &image));
  fs::remove(out);
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 200);
  // red, green, blue in that order: the background is 0x888800 and the
  // frame-rate bar 0x003737, which a swapped order would not give
  EXPECT_EQ(image.At(315, 100), 0x888800u);
  EXPECT_EQ(image.At(6, 21), 0x003737u);
  const uint32_t centre = image.At(160, 100);
  EXPECT_NE(centre, 0x888800u) << "the sphere is drawn";
}

TEST(SnapshotTool, RejectsBadArgumentsWithTheUsage) {
  const char* const bad[] = {
      "",                        // no output
      "a.png b.png",             // two outputs
      "a.png --size 0x100",      // empty client area
      "a.png --size 640",        // no height
      "a.png --size 640x480x2",  //
      "a.png --frames 0",        //
      "a.png --frames",          // missing value
      "a.png --yaw nan",         //
      "a.png --zoom 1e99",       // beyond single precision
      "a.png --pitch 1.5rad",    // trailing characters
      "a.png --unknown",         //
  };
  for (const char* arguments : bad) {
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_NE(run.errors.find("usage: tangent-frames-snapshot OUT.png"), std::string::npos)
        << arguments;
  }
  EXPECT_FALSE(fs::exists("a.png"));
}

}  // namespace
