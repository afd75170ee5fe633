// Running a built program as a user runs it, and reading the PNG it writes.
// In a cross build the program is started through the emulator that runs the
// tests (TF_EMULATOR, defined by CMake), so a test that starts programs works
// on any build machine.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tool_run {

namespace fs = std::filesystem;

// A program built beside this test's executable.
inline fs::path BuiltProgram(const char* name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

#if !defined(TF_EMULATOR)
#define TF_EMULATOR ""
#endif

// True when this build's programs run through an emulator.
inline bool UnderEmulator() { return TF_EMULATOR[0] != '\0'; }

// The emulator prefix for programs of this build ("" on a native build).
inline std::string Emulator() { return UnderEmulator() ? std::string(TF_EMULATOR) + " " : std::string(); }

// A folder of a test's own under the temporary folder, "NAME-PID": made
// empty as the test begins, removed with everything in it as it ends.
class TestFolder {
 public:
  explicit TestFolder(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file's bytes; empty when it cannot be read.
inline std::string ReadFile(const fs::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

struct Run {
  int exitCode = -1;
  std::string errors;  // what it wrote on standard error
};

// Runs `command` (a program and its arguments) through the shell.
inline Run RunCommand(const std::string& command) {
  const fs::path errors = fs::temp_directory_path() / ("tool-errors-" + std::to_string(getpid()));
  const int status = std::system((command + " 2>" + errors.string()).c_str());
  Run run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = ReadFile(errors);
  fs::remove(errors);
  return run;
}

struct Output {
  int exitCode = -1;  // -1: ended by a signal
  std::string output;  // what it wrote on standard output
  std::string errors;  // and on standard error
};

// Runs `program` with `arguments` in the folder `dir`, after `prefix` (shell
// settings such as a ulimit), through the emulator in a cross build.
inline Output RunIn(const fs::path& dir, const fs::path& program, const std::string& arguments,
                    const std::string& prefix = "") {
  const fs::path out = dir / ".stdout";
  const fs::path err = dir / ".stderr";
  const std::string command = "cd '" + dir.string() + "' && " + prefix + " " + Emulator() + "'" + program.string() +
                              "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  Output run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = ReadFile(out);
  run.errors = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Runs a program of this build with `arguments`.
inline Run RunBuilt(const char* name, const std::string& arguments) {
  return RunCommand(Emulator() + BuiltProgram(name).string() + " " + arguments);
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

inline bool ReadPng(const fs::path& path, Image* image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}

}  // namespace tool_run
