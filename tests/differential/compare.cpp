// The comparison step of the differential suite: reads what the scene
// program printed on the stand-in and on a real Direct3D 9 (Wine's), scene by
// scene, and fails on every difference that the table below does not name
// with exactly the size it has.
//
//   differential_compare STANDIN_PRINT REAL_PRINT
//
// A pixel differs when one of its channels differs by more than the scene's
// tolerance (1 for lit colours, else 0); a value differs when its text does.
// A scene missing from a print, or begun and never ended (it crashed or hung
// there), fails with its name and what the runner recorded of the end.
// Exit code: 0 when every scene matched the table, 1 otherwise, 2 for a
// print that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Known differences between Wine's Direct3D 9 and the stand-in. Each fact
// says what differs and what decides it: where the platform documents the
// behaviour, the fact is decided by it (and says which side departs from it:
// Wine in each); the open ones are measured but decided by nothing the
// platform documents. Each scene
// they touch is listed with exactly how many pixels (or values) differ in it:
// a count that changes, up or down, fails like an unnamed difference, and so
// does a row whose scene is gone.
struct Fact {
  const char* key;
  bool decided;  // by the platform's documented behaviour, for the stand-in
  const char* text;
};

const Fact kFacts[] = {
    {"last-pixel", true,
     "Wine's lines leave out their last pixel (where the end lies in a pixel's diamond: on a centre, or "
     "within half a pixel of it in |dx| + |dy|); the platform draws it while LASTPIXEL is on, its "
     "default (Wine draws lines through OpenGL, whose lines never include it)"},
    {"upward-ends", true,
     "Wine takes the ends of a line running up the screen more steeply than 45 degrees the other way "
     "round: no first pixel where it starts on a centre, and a vertical one's last pixel even with "
     "LASTPIXEL off; the platform's lines are GDI-style, the first pixel always, the last with LASTPIXEL"},
    {"zero-area-cw", false,
     "a triangle of no area on the screen has no winding; the platform documents culling of clockwise and "
     "counter-clockwise faces only, and culling it whenever culling is on, in every fill mode, is this "
     "project's choice; Wine culls it under D3DCULL_CCW but draws its edges and corners under D3DCULL_CW "
     "in wireframe and point fill (OpenGL takes it for counter-clockwise)"},
    {"unit-normals", true,
     "with NORMALIZENORMALS off (the default) the platform lights with each normal as given, so one "
     "longer or shorter than 1 scales the diffuse term; so does Wine, but it caps N.L at 1, so a normal "
     "longer than 1 lights no brighter than a unit one (shorter ones, and a scaled world matrix, light "
     "the same on both)"},
    {"colour-perspective", false,
     "Wine interpolates colours with perspective correction, the stand-in linearly on the screen; the "
     "platform leaves it to the device (the COLORPERSPECTIVE raster capability)"},
    {"right-edge", true,
     "a pixel centre exactly on a triangle's right edge is outside it under the top-left rule; Wine "
     "covers one, on an edge from a corner 3000 pixels off the target"},
    {"cell-height", true,
     "a positive font height is the cell height the font gets; Wine's Liberation Mono asked for 24 "
     "has a cell of 23"},
    {"installed-faces", true,
     "a standard installation has Courier New and Times New Roman, whose metric-compatible faces on "
     "Linux the stand-in takes (Liberation Mono, Liberation Serif); a fresh Wine prefix has neither "
     "them nor substitutes, and its mapper falls back to Liberation Sans"},
    {"tie-rule", true,
     "where a line passes exactly halfway between two centres the platform lights the upper pixel of an "
     "x-major line and the left one of a y-major line, whatever the direction (GDI's cosmetic lines); "
     "Wine takes the lower one where an x-major line runs down to the right or up to the left at slopes "
     "a binary fraction holds (1/2, 3/4), and elsewhere follows its rasteriser's rounding (at 1/14; the "
     "right one where a y-major line runs up and to the left at 7/10)"},
    {"vertical-placement", true,
     "DT_VCENTER and DT_BOTTOM place the text only with DT_SINGLELINE, as for GDI text; Wine's DrawTextA "
     "centres or lowers text of several lines without it too"},
    {"word-break", true,
     "DT_WORDBREAK breaks a line only between words, before a word that would cross the right edge, so a "
     "word wider than the rectangle stays whole; Wine breaks before a word when the spaces after it cross "
     "the edge, and breaks a word wider than the rectangle between its characters"},
    {"tab-stops", true,
     "with DT_EXPANDTABS a tab moves to the next stop, every eight average character widths; Wine's "
     "DrawTextA ignores the flag and advances a tab by its own width, as without it"},
    {"font-height-cap", false,
     "the stand-in refuses a font whose height is beyond 512 pixels either way (D3DERR_INVALIDCALL), since "
     "its glyph cache for so large a cell would take hundreds of megabytes; Wine makes a font of 600; the "
     "platform documents no limit"},
    {"ninth-light", false,
     "the stand-in lights with at most eight lights and refuses to enable a ninth (D3DERR_INVALIDCALL, the "
     "light left off); Wine enables it and reports it enabled; the platform documents the device's "
     "MaxActiveLights but not what enabling one more returns"},
    {"centring-rounding", false,
     "centring text that is wider or taller than the rectangle by an odd number of pixels: the stand-in "
     "rounds the offset down across and down (the odd pixel right of or below the text), its DT_CALCRECT "
     "giving where it draws; Wine halves the offset toward zero down, and across only in DT_CALCRECT, "
     "which then lies a pixel right of where it draws the line; the platform documents no rounding"},
};

struct KnownDifference {
  const char* scene;
  int differences;
  std::vector<const char*> facts;
};

const std::vector<KnownDifference>& KnownDifferences() {
  static const std::vector<KnownDifference> table = {
      // lines: three to a scene, so three last pixels where they end on centres
      {"line.x+y+.start-int.last-on", 11, {"last-pixel", "tie-rule"}},
      {"line.x+y+.start-int.last-off", 8, {"tie-rule"}},
      {"line.x+y+.start-half.last-on", 2, {"tie-rule"}},
      {"line.x+y+.start-half.last-off", 2, {"tie-rule"}},
      {"line.x+y-.start-int.last-on", 3, {"last-pixel"}},
      {"line.x-y+.start-int.last-on", 5, {"last-pixel", "tie-rule"}},
      {"line.x-y+.start-int.last-off", 2, {"tie-rule"}},
      {"line.x-y-.start-int.last-on", 9, {"last-pixel", "tie-rule"}},
      {"line.x-y-.start-int.last-off", 6, {"tie-rule"}},
      {"line.x-y-.start-half.last-on", 2, {"tie-rule"}},
      {"line.x-y-.start-half.last-off", 2, {"tie-rule"}},
      {"line.y+x+.start-int.last-on", 5, {"last-pixel", "tie-rule"}},
      {"line.y+x+.start-int.last-off", 2, {"tie-rule"}},
      {"line.y+x-.start-int.last-on", 3, {"last-pixel"}},
      {"line.y-x+.start-int.last-on", 8, {"last-pixel", "upward-ends", "tie-rule"}},
      {"line.y-x+.start-int.last-off", 5, {"upward-ends", "tie-rule"}},
      {"line.y-x-.start-int.last-on", 6, {"last-pixel", "upward-ends"}},
      {"line.y-x-.start-int.last-off", 3, {"upward-ends"}},
      {"line.axes.last-on", 23, {"last-pixel", "tie-rule"}},
      {"line.axes.last-off", 17, {"upward-ends", "tie-rule"}},
      {"overlay.bars", 4, {"last-pixel"}},
      // the viewer's own lines: five last pixels, three of them over another line
      {"line.frame-vectors", 8, {"last-pixel"}},
      // wireframe edges are lines
      {"fill.wireframe.last-on", 1, {"upward-ends"}},
      {"fill.wireframe.last-off", 1, {"upward-ends"}},
      {"triangle.zero-area.cull-none.wireframe", 50, {"last-pixel", "upward-ends", "tie-rule"}},
      {"triangle.zero-area.cull-ccw.wireframe", 1, {"last-pixel", "upward-ends"}},
      {"triangle.zero-area.cull-cw.wireframe", 85, {"zero-area-cw"}},
      {"triangle.zero-area.cull-cw.point", 9, {"zero-area-cw"}},
      {"triangle.guard-band.screen", 1, {"right-edge"}},
      {"viewport.clip-space", 4, {"tie-rule"}},
      // ties at exact slopes: Wine takes the lower pixel of x-major lines running down-right or up-left
      {"line.tie.half.x+y+", 48, {"tie-rule"}},
      {"line.tie.three-quarters.x+y+", 24, {"tie-rule"}},
      {"line.tie.half.x-y-", 48, {"tie-rule"}},
      {"line.tie.three-quarters.x-y-", 24, {"tie-rule"}},
      {"line.tie.half.y-x+", 3, {"upward-ends"}},
      {"line.tie.three-quarters.y-x+", 3, {"upward-ends"}},
      {"line.tie.half.y-x-", 3, {"upward-ends"}},
      {"line.tie.three-quarters.y-x-", 3, {"upward-ends"}},
      // the joints where a steep segment runs up, the ties, and (on) the last pixels
      {"line.strip.additive.last-on", 36, {"last-pixel", "upward-ends", "tie-rule"}},
      {"line.strip.additive.last-off", 34, {"upward-ends", "tie-rule"}},
      {"light.long-normals", 564, {"unit-normals"}},
      {"light.ninth-enabled", 2, {"ninth-light"}},
      {"light.gouraud", 2, {"colour-perspective"}},
      {"text.face.arial.fixed-24", 1, {"cell-height"}},
      {"text.face.courier-new", 2, {"installed-faces"}},
      {"text.face.courier-new.variable-pitch", 2, {"installed-faces"}},
      {"text.face.times-new-roman", 1, {"installed-faces"}},
      // made on Wine: its face, cell and pitch, against "not made"
      {"text.face.height-600", 4, {"font-height-cap"}},
      // text formats: the lines' places, the value returned, DT_CALCRECT's rectangle
      {"text.format.center.too-wide", 1, {"centring-rounding"}},
      {"text.format.vcenter.too-tall", 3, {"centring-rounding"}},
      {"text.format.vcenter.several-lines", 3, {"vertical-placement"}},
      {"text.format.bottom.several-lines", 3, {"vertical-placement"}},
      {"text.format.wordbreak.spaces", 3, {"word-break"}},
      {"text.format.wordbreak.leading", 2, {"word-break"}},
      {"text.format.wordbreak.trailing", 3, {"word-break"}},
      {"text.format.wordbreak.long-word", 3, {"word-break"}},
      {"text.format.wordbreak.narrow", 2, {"word-break"}},
      {"text.format.expandtabs.one-line", 1, {"tab-stops"}},
      {"text.format.expandtabs.lines", 1, {"tab-stops"}},
      {"text.format.expandtabs.center", 2, {"tab-stops"}},
      {"text.format.expandtabs.wordbreak", 3, {"tab-stops"}},
  };
  return table;
}

// ---------------------------------------------------------------------------
// One print
struct SceneResult {
  bool ended = false;
  std::string status;  // what the runner recorded when the scene did not end
  std::vector<std::string> errors;
  int width = 0, height = 0, tolerance = 0;
  std::vector<unsigned> pixels;
  std::map<std::string, std::string> values;
};

struct Print {
  std::vector<std::string> order;
  std::map<std::string, SceneResult> scenes;
};

bool ReadPrint(const char* path, Print* print) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  std::string line;
  SceneResult* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("scene ", 0) == 0) {
      const std::string name = line.substr(6);
      if (print->scenes.count(name) == 0) print->order.push_back(name);
      current = &print->scenes[name];
      *current = SceneResult{};
    } else if (line.rfind("end ", 0) == 0) {
      if (current != nullptr) current->ended = true;
      current = nullptr;
    } else if (line.rfind("status ", 0) == 0) {
      // "status NAME TEXT", written by the runner after a scene that did not end
      const std::string rest = line.substr(7);
      const size_t space = rest.find(' ');
      const std::string name = rest.substr(0, space);
      if (print->scenes.count(name) != 0) print->scenes[name].status = space == std::string::npos ? "" : rest.substr(space + 1);
    } else if (current == nullptr) {
      continue;  // what the platform itself printed between scenes
    } else if (line.rfind("error ", 0) == 0) {
      current->errors.push_back(line.substr(6));
    } else if (line.rfind("value ", 0) == 0) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) return false;
      current->values[line.substr(6, tab - 6)] = line.substr(tab + 1);
    } else if (line.rfind("pixels ", 0) == 0) {
      std::istringstream header(line.substr(7));
      header >> current->width >> current->height >> current->tolerance;
      if (!header || current->width <= 0 || current->height <= 0 || current->width > 4096 || current->height > 4096) {
        std::fprintf(stderr, "%s: bad pixel header: %s\n", path, line.c_str());
        return false;
      }
      current->pixels.reserve(static_cast<size_t>(current->width) * current->height);
      for (int y = 0; y < current->height; ++y) {
        std::string row;
        if (!std::getline(in, row)) break;  // cut short: the scene did not end
        if (row.size() != static_cast<size_t>(current->width) * 6) {
          std::fprintf(stderr, "%s: bad pixel row %d of %s\n", path, y, print->order.back().c_str());
          return false;
        }
        for (int x = 0; x < current->width; ++x) {
          current->pixels.push_back(static_cast<unsigned>(std::strtoul(row.substr(static_cast<size_t>(x) * 6, 6).c_str(), nullptr, 16)));
        }
      }
    }
  }
  return true;
}

int Channel(unsigned pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

bool PixelsDiffer(unsigned a, unsigned b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return true;
  }
  return false;
}

// The differences of one scene, with a description of each for the report.
std::vector<std::string> Differences(const SceneResult& standin, const SceneResult& real) {
  std::vector<std::string> found;
  char line[160];
  if (standin.width != real.width || standin.height != real.height) {
    std::snprintf(line, sizeof line, "pixels %dx%d on the stand-in, %dx%d on the platform", standin.width,
                  standin.height, real.width, real.height);
    found.push_back(line);
  } else {
    const int tolerance = std::max(standin.tolerance, real.tolerance);
    for (size_t i = 0; i < standin.pixels.size() && i < real.pixels.size(); ++i) {
      if (!PixelsDiffer(standin.pixels[i], real.pixels[i], tolerance)) continue;
      std::snprintf(line, sizeof line, "pixel (%zu, %zu): stand-in %06x, platform %06x", i % standin.width,
                    i / standin.width, standin.pixels[i], real.pixels[i]);
      found.push_back(line);
    }
  }
  std::map<std::string, std::string> keys = standin.values;
  keys.insert(real.values.begin(), real.values.end());
  for (const auto& [key, unused] : keys) {
    const auto s = standin.values.find(key), r = real.values.find(key);
    const std::string a = s == standin.values.end() ? "(none)" : s->second;
    const std::string b = r == real.values.end() ? "(none)" : r->second;
    if (a != b) found.push_back(key + ": stand-in \"" + a + "\", platform \"" + b + "\"");
  }
  for (const std::string& error : standin.errors) found.push_back("stand-in error: " + error);
  for (const std::string& error : real.errors) found.push_back("platform error: " + error);
  return found;
}

const KnownDifference* Known(const std::string& scene) {
  for (const KnownDifference& known : KnownDifferences()) {
    if (scene == known.scene) return &known;
  }
  return nullptr;
}

const Fact* FindFact(const std::string& key) {
  for (const Fact& fact : kFacts) {
    if (key == fact.key) return &fact;
  }
  return nullptr;
}

std::string FactKeys(const KnownDifference& known) {
  std::string keys;
  for (const char* key : known.facts) keys += std::string(keys.empty() ? "" : ", ") + key;
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STANDIN_PRINT REAL_PRINT\n", argv[0]);
    return 2;
  }
  Print standin, real;
  if (!ReadPrint(argv[1], &standin) || !ReadPrint(argv[2], &real)) return 2;

  std::vector<std::string> names = standin.order;
  for (const std::string& name : real.order) {
    if (standin.scenes.count(name) == 0) names.push_back(name);
  }
  int failures = 0, knownScenes = 0;
  for (const std::string& name : names) {
    const auto s = standin.scenes.find(name), r = real.scenes.find(name);
    if (s == standin.scenes.end() || r == real.scenes.end()) {
      std::printf("FAIL %s: drawn on one side only (%s)\n", name.c_str(),
                  s == standin.scenes.end() ? "the platform's" : "the stand-in's");
      ++failures;
      continue;
    }
    if (!s->second.ended || !r->second.ended) {
      const SceneResult& broken = s->second.ended ? r->second : s->second;
      std::printf("FAIL %s: crashed or hung on %s (%s)\n", name.c_str(),
                  s->second.ended ? "the platform" : "the stand-in",
                  broken.status.empty() ? "it did not end" : broken.status.c_str());
      ++failures;
      continue;
    }
    const std::vector<std::string> found = Differences(s->second, r->second);
    const KnownDifference* known = Known(name);
    const int expected = known != nullptr ? known->differences : 0;
    const int count = static_cast<int>(found.size());
    if (count == expected) {
      if (known != nullptr) {
        std::printf("known %s: %d differences (%s)\n", name.c_str(), count, FactKeys(*known).c_str());
        ++knownScenes;
      }
      continue;
    }
    ++failures;
    if (known != nullptr) {
      std::printf("FAIL %s: %d differences where %d are known (%s)\n", name.c_str(), count, expected,
                  FactKeys(*known).c_str());
    } else {
      std::printf("FAIL %s: %d differences\n", name.c_str(), count);
    }
    for (const std::string& line : found) std::printf("  %s\n", line.c_str());
  }
  // a row whose scene is gone, or that names no fact, is stale
  for (const KnownDifference& known : KnownDifferences()) {
    if (standin.scenes.count(known.scene) == 0 && real.scenes.count(known.scene) == 0) {
      std::printf("FAIL %s: in the table of known differences but drawn by neither side\n", known.scene);
      ++failures;
    }
    for (const char* key : known.facts) {
      if (FindFact(key) == nullptr) {
        std::printf("FAIL %s: no fact named %s\n", known.scene, key);
        ++failures;
      }
    }
  }
  std::printf("\nfacts:\n");
  for (const Fact& fact : kFacts) {
    std::printf("  %s (%s): %s\n", fact.key, fact.decided ? "decided" : "open", fact.text);
  }
  std::printf("%zu scenes: %d with known differences, %d failing\n", names.size(), knownScenes, failures);
  return failures == 0 ? 0 : 1;
}
