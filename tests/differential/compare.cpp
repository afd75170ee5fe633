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
// Known differences: what Wine draws otherwise than the platform documents,
// where the stand-in follows the documentation. Each names the fact that
// decides it and, for each scene it touches, exactly how many pixels (or
// values) differ. A count that changes, up or down, fails like an unnamed
// difference: the table then needs a new measurement, or the fact is gone.
struct Affected {
  const char* scene;
  int differences;
};
struct KnownDifference {
  const char* fact;
  std::vector<Affected> scenes;
};

const std::vector<KnownDifference>& KnownDifferences() {
  static const std::vector<KnownDifference> table = {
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

const KnownDifference* Known(const std::string& scene, int* expected) {
  for (const KnownDifference& known : KnownDifferences()) {
    for (const Affected& affected : known.scenes) {
      if (scene == affected.scene) {
        *expected = affected.differences;
        return &known;
      }
    }
  }
  *expected = 0;
  return nullptr;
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
  int failures = 0, known = 0;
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
    int expected = 0;
    const KnownDifference* fact = Known(name, &expected);
    const int count = static_cast<int>(found.size());
    if (count == expected) {
      if (fact != nullptr) {
        std::printf("known %s: %d differences: %s\n", name.c_str(), count, fact->fact);
        ++known;
      }
      continue;
    }
    ++failures;
    if (fact != nullptr) {
      std::printf("FAIL %s: %d differences where %d are known (%s)\n", name.c_str(), count, expected, fact->fact);
    } else {
      std::printf("FAIL %s: %d differences\n", name.c_str(), count);
    }
    for (const std::string& line : found) std::printf("  %s\n", line.c_str());
  }
  // a fact whose scene no longer exists is stale
  for (const KnownDifference& knownDifference : KnownDifferences()) {
    for (const Affected& affected : knownDifference.scenes) {
      if (standin.scenes.count(affected.scene) == 0 && real.scenes.count(affected.scene) == 0) {
        std::printf("FAIL %s: named in the table of known differences but drawn by neither side\n", affected.scene);
        ++failures;
      }
    }
  }
  std::printf("%zu scenes: %zu the same, %d known differences, %d failing\n", names.size(),
              names.size() - static_cast<size_t>(known) - static_cast<size_t>(failures), known, failures);
  return failures == 0 ? 0 : 1;
}
