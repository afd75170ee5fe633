// The snapshot tool's command line: its options and the parser that reads
// them. Kept apart from the tool's run so that tests and the fuzzer can parse
// any argument list without drawing or writing anything.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "draw.h"
#include "frames_csv.h"
#include "vertex.h"

namespace snapshot {

inline constexpr const char* kProgram = "tangent-frames-snapshot";
inline constexpr int kMaxSide = 8192;
inline constexpr int kMaxFrames = 100000;
inline constexpr int kMaxThreads = 256;
inline constexpr float kDefaultTolerance = 1.0f;

struct Options {
  std::string output;     // the PNG; empty when only the CSV is asked for
  std::string framesCsv;  // empty: no CSV
  std::string lineEnds;   // empty: no list of line ends
  std::string mesh;       // a mesh file to show instead of the sphere; empty: the sphere
  std::vector<Column> columns = DefaultColumns();  // of the frames CSV
  std::string facesCsv;   // empty: no faces CSV
  bool check = false;     // print the check and exit 1 when it fails
  FrameViewSettings view;  // the default: the frame as the viewer draws it
  float tolerance = kDefaultTolerance;  // degrees a file's tangent may be off the computed one
  int width = 800;
  int height = 600;
  int frames = 1;
  float yaw = ViewerStateData{}.yaw;
  float pitch = ViewerStateData{}.pitch;
  float zoom = ViewerStateData{}.zoom;
  bool zoomGiven = false;  // --zoom was given: it replaces a mesh file's starting zoom
  bool wireframe = false;
  int threads = 0;  // 0: one per processor
};

// Run: `options` holds what to do. Done: --help or --version was printed on
// `out`. Bad: the arguments were refused, with one line naming what was
// refused and one pointing at the help on `err`. Nothing else is written.
enum class Parsed { Run, Done, Bad };

// argv[0] is the program's name and is not read; argv[1] to argv[argc - 1]
// are the arguments. `options` starts as the caller made it (the defaults).
Parsed ParseArguments(int argc, char** argv, Options* options, FILE* out = stdout, FILE* err = stderr);

}  // namespace snapshot
