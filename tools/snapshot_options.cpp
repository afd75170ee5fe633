// The snapshot tool's command line (see snapshot_options.h).
#include "snapshot_options.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <utility>

#ifndef TF_VERSION
#error "TF_VERSION must name the project's version"
#endif

namespace snapshot {
namespace {

// where a parse writes its help and version, and its refusals
FILE* textOut = stdout;
FILE* refusalOut = stderr;

void PrintHelp() {
  std::fprintf(textOut,
      "Usage: %s [OPTION]... OUT.png\n"
      "Renders the tangent-frames viewer's picture into memory, with no display,\n"
      "and writes the last frame to OUT.png.\n"
      "\n"
      "  --size WxH         client area in pixels (default 800x600, each side 1..%d)\n"
      "  --frames N         frames rendered before the snapshot (default 1, 1..%d)\n"
      "  --yaw R            rotation about y in radians (default 0)\n"
      "  --pitch R          rotation about x in radians (default 90)\n"
      "  --zoom Z           the camera's z position (default -20, or fitted to\n"
      "                     the mesh file's size)\n"
      "  --mesh FILE        show the mesh in FILE (.obj, .gltf or .glb) instead of\n"
      "                     the sphere; the picture, the CSV and the line ends follow it\n"
      "  --wireframe        draw the sphere in wireframe\n"
      "  --threads N        threads the raster draws with (1..%d, default one per\n"
      "                     processor); any number gives the same picture\n"
      "  --frames-csv FILE  also write the prepared mesh's vertices (position,\n"
      "                     normal, binormal, tangent, u, v) as CSV; with this\n"
      "                     option OUT.png may be left out\n"
      "  --colour-surface MODE, --colour-lines MODE\n"
      "                     colour the surface (unlit) or the lines by handedness\n"
      "                     (w = 1 blue, -1 orange, none grey), skew (white at a\n"
      "                     right angle to orange-red at 20 degrees off), or flags\n"
      "                     alone; either way flagged vertices (not finite, a zero\n"
      "                     vector, a degenerate face's corner) are magenta and\n"
      "                     crossed\n"
      "  --line-length L    the frame-vector lines' length (default 1, or for a mesh\n"
      "                     file as long for its size as the sphere's for its own)\n"
      "  --vectors LIST     the vectors drawn: normal,tangent,binormal or none\n"
      "  --line-ends FILE   also write the last pixel of every line in the frame,\n"
      "                     \"x y\" a line\n"
      "  --columns LIST     the --frames-csv columns, comma-separated names of\n"
      "                     columns or groups (default: default):\n"
      "%s"
      "  --faces-csv FILE   also write every face: corners, texture determinant,\n"
      "                     area, the binormal and tangent the face adds and their\n"
      "                     lengths (its weight), flags\n"
      "  --check            print what is wrong with the --mesh file's frames and\n"
      "                     exit 1 when a frame is not finite or the file's own\n"
      "                     tangent is off the computed one; with this option\n"
      "                     OUT.png may be left out\n"
      "  --tolerance DEG    how far a file's tangent may be off (default %g)\n"
      "  --help             show this help and exit\n"
      "  --version          show the version and exit\n"
      "\n"
      "Every option takes its value as the next argument or after '='\n"
      "(--size 640x480 or --size=640x480). A FILE (OUT.png too) may be '-',\n"
      "standard output, or a pipe or device, written in place; a regular file is\n"
      "replaced only once the new one is complete, through a symbolic link the\n"
      "file it names.\n"
      "\n"
      "Exit status: 0 written; 1 the picture could not be drawn in full, a\n"
      "file could not be written or the check failed; 2 bad arguments.\n",
      kProgram, kMaxSide, kMaxFrames, kMaxThreads, ColumnHelp(), static_cast<double>(kDefaultTolerance));
}

// One line naming what was refused, one pointing at the help.
bool Refuse(const std::string& what) {
  std::fprintf(refusalOut, "%s: %s\nTry '%s --help' for more information.\n", kProgram, what.c_str(),
               kProgram);
  return false;
}

// Whole decimal numbers only: no sign, blank, base prefix or trailing text.
bool ParseInt(std::string_view text, int low, int high, int* value) {
  if (text.empty() || text.size() > 9) return false;
  long parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  if (parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool ParseSize(const std::string& text, int* width, int* height) {
  const size_t cross = text.find('x');
  if (cross == std::string::npos) return false;
  const std::string_view all = text;
  return ParseInt(all.substr(0, cross), 1, kMaxSide, width) &&
         ParseInt(all.substr(cross + 1), 1, kMaxSide, height);
}

bool EndsWithPng(const std::string& name) {
  if (name.size() < 5) return false;  // at least one character before ".png"
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png" && name[name.size() - 5] != '/';
}

// Whether two names lead to one file, whether or not it exists yet.
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path first = fs::weakly_canonical(fs::absolute(a, error), error);
  if (error) return a == b;
  const fs::path second = fs::weakly_canonical(fs::absolute(b, error), error);
  if (error) return a == b;
  return first == second;
}

}  // namespace

Parsed ParseArguments(int argc, char** argv, Options* options, FILE* out, FILE* err) {
  textOut = out;
  refusalOut = err;
  bool optionsEnd = false;
  bool columnsGiven = false, toleranceGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
      if (!options->output.empty()) {
        Refuse("'" + argument + "': only one output file (already '" + options->output + "')");
        return Parsed::Bad;
      }
      if (argument != "-" && !EndsWithPng(argument)) {
        Refuse("'" + argument + "': the output is a PNG picture and its name must end in .png");
        return Parsed::Bad;
      }
      options->output = argument;
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
      continue;
    }
    // --name=value or --name value
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const bool inlineValue = equals != std::string::npos;
    std::string value = inlineValue ? argument.substr(equals + 1) : std::string();

    if (name == "--help" || name == "--version" || name == "--wireframe" || name == "--check") {
      if (inlineValue) {
        Refuse(name + " takes no value (given '" + value + "')");
        return Parsed::Bad;
      }
      if (name == "--help") {
        PrintHelp();
        return Parsed::Done;
      }
      if (name == "--version") {
        std::fprintf(textOut, "%s %s\n", kProgram, TF_VERSION);
        return Parsed::Done;
      }
      (name == "--check" ? options->check : options->wireframe) = true;
      continue;
    }
    if (name != "--size" && name != "--frames" && name != "--yaw" && name != "--pitch" &&
        name != "--zoom" && name != "--frames-csv" && name != "--line-ends" && name != "--threads" &&
        name != "--columns" && name != "--faces-csv" && name != "--tolerance" && name != "--mesh" &&
        !IsViewOption(name)) {
      Refuse("unknown option '" + name + "'");
      return Parsed::Bad;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        Refuse(name + " needs a value");
        return Parsed::Bad;
      }
      value = argv[++i];
    }
    bool ok = true;
    const char* expected = "";
    if (name == "--size") {
      ok = ParseSize(value, &options->width, &options->height);
      expected = "WIDTHxHEIGHT, whole numbers from 1 to 8192";
    } else if (name == "--frames") {
      ok = ParseInt(value, 1, kMaxFrames, &options->frames);
      expected = "a whole number from 1 to 100000";
    } else if (name == "--threads") {
      ok = ParseInt(value, 1, kMaxThreads, &options->threads);
      expected = "a whole number from 1 to 256";
    } else if (name == "--mesh") {
      ok = !value.empty();
      options->mesh = value;
      expected = "a mesh file's name";
    } else if (name == "--frames-csv" || name == "--line-ends" || name == "--faces-csv") {
      ok = !value.empty();
      (name == "--frames-csv" ? options->framesCsv : name == "--faces-csv" ? options->facesCsv : options->lineEnds) =
          value;
      expected = "a file name";
    } else if (name == "--columns") {
      std::string refused;
      if (!ParseColumns(value, &options->columns, &refused)) {
        Refuse(refused.empty() ? "--columns: an empty name in '" + value + "'"
                               : "--columns: unknown column '" + refused + "' (--help lists them)");
        return Parsed::Bad;
      }
      columnsGiven = true;
    } else if (IsViewOption(name)) {
      std::string refused;
      if (!TakeViewOption(name, value, &options->view, &refused)) {
        Refuse(refused);
        return Parsed::Bad;
      }
    } else if (name == "--tolerance") {
      ok = ParseDecimal(value, &options->tolerance) && options->tolerance >= 0.0f && options->tolerance <= 180.0f;
      expected = "an angle in degrees from 0 to 180";
      toleranceGiven = true;
    } else {
      float* target = name == "--yaw" ? &options->yaw : name == "--pitch" ? &options->pitch : &options->zoom;
      ok = ParseDecimal(value, target);
      if (name == "--zoom") options->zoomGiven = true;
      expected = "a finite decimal number that single precision holds (0, or 1e-45 to 3.4e38 in size)";
    }
    if (!ok) {
      Refuse(name + ": cannot use '" + value + "': expected " + expected);
      return Parsed::Bad;
    }
  }
  if (options->output.empty() && options->framesCsv.empty() && options->facesCsv.empty() && !options->check) {
    Refuse("no output file given (OUT.png, --frames-csv FILE or --faces-csv FILE) and no --check");
    return Parsed::Bad;
  }
  if (columnsGiven && options->framesCsv.empty()) {
    Refuse("--columns chooses the columns of the frames CSV: give --frames-csv FILE too");
    return Parsed::Bad;
  }
  // a build pipeline that forgot to name its asset would otherwise pass on
  // the built-in sphere
  if (options->check && options->mesh.empty()) {
    Refuse("--check has nothing to check: name the mesh file with --mesh FILE");
    return Parsed::Bad;
  }
  if (toleranceGiven && !options->check) {
    Refuse("--tolerance is what --check allows a file's tangent: give --check too");
    return Parsed::Bad;
  }
  if (options->output.empty() && !options->lineEnds.empty()) {
    Refuse("--line-ends lists the lines of the picture: give OUT.png too");
    return Parsed::Bad;
  }
  // each file once: a second writer would replace the first one's file
  const std::pair<const char*, const std::string*> files[] = {
      {"OUT.png", &options->output}, {"--frames-csv", &options->framesCsv}, {"--line-ends", &options->lineEnds},
      {"--faces-csv", &options->facesCsv}};
  for (size_t i = 0; i < std::size(files); ++i) {
    // --check prints its lines on standard output: no file goes there too
    if (options->check && *files[i].second == "-") {
      Refuse(std::string(files[i].first) + " '-' is standard output, where --check prints its lines");
      return Parsed::Bad;
    }
    for (size_t j = i + 1; j < std::size(files); ++j) {
      if (files[i].second->empty() || files[j].second->empty()) continue;
      if (SameFile(*files[i].second, *files[j].second)) {
        Refuse(std::string(files[j].first) + " '" + *files[j].second + "' names the same file as " +
               files[i].first + " '" + *files[i].second + "'");
        return Parsed::Bad;
      }
    }
  }
  return Parsed::Run;
}

}  // namespace snapshot
