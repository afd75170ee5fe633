// wine_frame_compare: compares a captured frame with the snapshot tool's
// picture of the same view, pixel by pixel.
//
//   wine_frame_compare EXPECTED.png ACTUAL.png [--mask WxH+X+Y]...
//                      [--known FILE] [--diff OUT.png]
//
// A pixel differs when any of its channels is more than 8 levels away. Masked
// rectangles (texts whose glyphs come from another font engine) are left out
// of the comparison; so are the pixels listed in the --known file ("x y" per
// line), the places where the platform is known to draw differently from the
// stand-in. Both are counted and printed, with how many of the known pixels
// do differ, so that a known difference is measured rather than hidden in the
// threshold. The rest may differ on at most 0.5% of the compared pixels.
//   --diff writes the picture with every differing compared pixel in magenta
//   and the masked and known pixels darkened.
// Exit codes: 0 within the threshold, 1 not, 2 bad arguments or files.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

constexpr int kLevels = 8;
constexpr double kMostDiffering = 0.005;

using tool_run::Image;
using tool_run::ReadPng;

const std::uint8_t* PixelAt(const Image& image, int x, int y) {
  return &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
}

bool WritePng(const std::string& path, const Image& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// WxH+X+Y, as ImageMagick writes crops
bool ParseRect(const char* text, Rect* rect) {
  char tail = '\0';
  return std::sscanf(text, "%dx%d+%d+%d%c", &rect->width, &rect->height, &rect->x, &rect->y, &tail) == 4 &&
         rect->width >= 0 && rect->height >= 0;
}

void Usage() {
  std::fprintf(stderr,
               "usage: wine_frame_compare EXPECTED.png ACTUAL.png [--mask WxH+X+Y]... [--known FILE]"
               " [--diff OUT.png]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::vector<Rect> masks;
  std::string knownFile;
  std::string diffFile;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    Rect rect;
    if (argument == "--mask" && hasValue && ParseRect(argv[i + 1], &rect)) {
      masks.push_back(rect);
      ++i;
    } else if (argument == "--known" && hasValue) {
      knownFile = argv[++i];
    } else if (argument == "--diff" && hasValue) {
      diffFile = argv[++i];
    } else if (!argument.empty() && argument[0] != '-' && files.size() < 2) {
      files.push_back(argument);
    } else {
      Usage();
      return 2;
    }
  }
  if (files.size() != 2) {
    Usage();
    return 2;
  }

  Image expected;
  Image actual;
  for (int k = 0; k < 2; ++k) {
    if (!ReadPng(files[k], k == 0 ? &expected : &actual)) {
      std::fprintf(stderr, "wine_frame_compare: cannot read %s\n", files[k].c_str());
      return 2;
    }
  }
  if (expected.width != actual.width || expected.height != actual.height) {
    std::fprintf(stderr, "wine_frame_compare: %dx%d against %dx%d\n", expected.width, expected.height,
                 actual.width, actual.height);
    return 1;
  }
  const int width = expected.width;
  const int height = expected.height;

  // what each pixel is: 0 compared, 1 masked, 2 a known difference
  std::vector<std::uint8_t> kind(static_cast<size_t>(width) * height, 0);
  for (const Rect& rect : masks) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      for (int x = rect.x; x < rect.x + rect.width; ++x) {
        if (x >= 0 && y >= 0 && x < width && y < height) kind[static_cast<size_t>(y) * width + x] = 1;
      }
    }
  }
  if (!knownFile.empty()) {
    std::ifstream known(knownFile);
    if (!known) {
      std::fprintf(stderr, "wine_frame_compare: cannot read %s\n", knownFile.c_str());
      return 2;
    }
    int x = 0;
    int y = 0;
    while (known >> x >> y) {
      if (x >= 0 && y >= 0 && x < width && y < height && kind[static_cast<size_t>(y) * width + x] == 0) {
        kind[static_cast<size_t>(y) * width + x] = 2;
      }
    }
    if (!known.eof()) {
      std::fprintf(stderr, "wine_frame_compare: %s is not a list of \"x y\" lines\n", knownFile.c_str());
      return 2;
    }
  }

  long compared = 0;
  long masked = 0;
  long knownPixels = 0;
  long knownDiffering = 0;
  long differing = 0;
  Image diff = actual;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* a = PixelAt(expected, x, y);
      const std::uint8_t* b = PixelAt(actual, x, y);
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(int{a[c]} - int{b[c]}) > kLevels;
      std::uint8_t* out = &diff.rgb[(static_cast<size_t>(y) * width + x) * 3];
      switch (kind[static_cast<size_t>(y) * width + x]) {
        case 0:
          ++compared;
          if (differs) {
            ++differing;
            out[0] = 255;
            out[1] = 0;
            out[2] = 255;
          }
          break;
        case 1:
          ++masked;
          for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(out[c] / 4);
          break;
        default:
          ++knownPixels;
          if (differs) ++knownDiffering;
          for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(out[c] / 4);
          break;
      }
    }
  }

  const double fraction = compared > 0 ? static_cast<double>(differing) / static_cast<double>(compared) : 1.0;
  std::printf("%dx%d: %ld pixels compared, %ld masked, %ld known differences left out (%ld of them differ);"
              " %ld differ by more than %d levels (%.3f%%, at most %.1f%%)\n",
              width, height, compared, masked, knownPixels, knownDiffering, differing, kLevels,
              fraction * 100.0, kMostDiffering * 100.0);
  if (!diffFile.empty() && !WritePng(diffFile, diff)) {
    std::fprintf(stderr, "wine_frame_compare: cannot write %s\n", diffFile.c_str());
    return 2;
  }
  return fraction <= kMostDiffering ? 0 : 1;
}
