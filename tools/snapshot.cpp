// tangent-frames-snapshot: renders the viewer's frame into memory and writes
// the last presented frame as a PNG, without any display.
//
//   tangent-frames-snapshot OUT.png [--size WxH] [--frames N] [--yaw R]
//                           [--pitch R] [--zoom Z] [--wireframe]
//
// The view starts as the viewer's does (yaw 0, pitch 90, zoom -20, solid) in
// an 800x600 client area, and one frame is drawn unless --frames says more.
// Exit codes: 0 written, 1 the device could not be set up or the file not
// written (the reports go to stderr), 2 bad arguments (usage on stderr).
#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

namespace {

constexpr int kMaxSide = 8192;
constexpr int kMaxFrames = 100000;

struct Options {
  std::string output;
  int width = 800;
  int height = 600;
  int frames = 1;
  float yaw = ViewerStateData{}.yaw;
  float pitch = ViewerStateData{}.pitch;
  float zoom = ViewerStateData{}.zoom;
  bool wireframe = false;
};

void PrintUsage() {
  std::fprintf(stderr,
               "usage: tangent-frames-snapshot OUT.png [--size WxH] [--frames N] [--yaw R]\n"
               "                               [--pitch R] [--zoom Z] [--wireframe]\n"
               "  --size WxH   client area in pixels (default 800x600, each side 1..%d)\n"
               "  --frames N   frames rendered before the snapshot (default 1, 1..%d)\n"
               "  --yaw R      rotation about y in radians (default 0)\n"
               "  --pitch R    rotation about x in radians (default 90)\n"
               "  --zoom Z     the camera's z position (default -20)\n"
               "  --wireframe  draw the sphere in wireframe\n",
               kMaxSide, kMaxFrames);
}

bool ParseInt(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool ParseFloat(const char* text, float* value) {
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

bool ParseSize(const std::string& text, int* width, int* height) {
  const size_t cross = text.find('x');
  if (cross == std::string::npos) return false;
  return ParseInt(text.substr(0, cross).c_str(), 1, kMaxSide, width) &&
         ParseInt(text.substr(cross + 1).c_str(), 1, kMaxSide, height);
}

bool ParseArguments(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--wireframe") {
      options->wireframe = true;
    } else if (argument == "--size") {
      if (!hasValue || !ParseSize(argv[++i], &options->width, &options->height)) return false;
    } else if (argument == "--frames") {
      if (!hasValue || !ParseInt(argv[++i], 1, kMaxFrames, &options->frames)) return false;
    } else if (argument == "--yaw") {
      if (!hasValue || !ParseFloat(argv[++i], &options->yaw)) return false;
    } else if (argument == "--pitch") {
      if (!hasValue || !ParseFloat(argv[++i], &options->pitch)) return false;
    } else if (argument == "--zoom") {
      if (!hasValue || !ParseFloat(argv[++i], &options->zoom)) return false;
    } else if (argument.empty() || argument[0] == '-' || !options->output.empty()) {
      return false;
    } else {
      options->output = argument;
    }
  }
  return !options->output.empty();
}

// The reports a run made, as the message boxes would have shown them.
void PrintReports() {
  for (const standin::MessageBoxRecord& box : standin::TakeMessageBoxes()) {
    std::fprintf(stderr, "%s\n%s\n", box.caption.c_str(), box.text.c_str());
  }
}

// X8R8G8B8 to 8-bit RGB rows.
bool WritePng(const std::string& path, const standin::Frame& frame) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }

  std::vector<png_byte> row(static_cast<size_t>(frame.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t pixel = frame.At(x, y);
      png_byte* rgb = &row[static_cast<size_t>(x) * 3];
      rgb[0] = static_cast<png_byte>(pixel >> 16);
      rgb[1] = static_cast<png_byte>(pixel >> 8);
      rgb[2] = static_cast<png_byte>(pixel);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, &options)) {
    PrintUsage();
    return 2;
  }

  // no display: reports are collected and printed instead of shown
  standin::CaptureMessageBoxes(true);

  ViewerState.yaw = options.yaw;
  ViewerState.pitch = options.pitch;
  ViewerState.zoom = options.zoom;
  ViewerState.wireframe = options.wireframe;

  HWND window = standin::CreateMemoryWindow(options.width, options.height);
  if (!Create(window)) {
    PrintReports();
    Destroy();
    return 1;
  }
  for (int frame = 0; frame < options.frames; ++frame) Render();
  PrintReports();

  const standin::Frame frame = standin::LastPresentedFrame(window);
  Destroy();
  if (frame.pixels.empty()) {
    std::fprintf(stderr, "tangent-frames-snapshot: no frame was presented\n");
    return 1;
  }
  if (!WritePng(options.output, frame)) {
    std::fprintf(stderr, "tangent-frames-snapshot: cannot write %s\n", options.output.c_str());
    return 1;
  }
  return 0;
}
