// tangent-frames-snapshot: renders the viewer's frame into memory and writes
// the last presented frame as a PNG, without any display; optionally writes
// the prepared mesh's vertices, frames included, as CSV, in the columns
// asked for (frames_csv.h), its faces as CSV, and the check's lines.
//
// The view starts as the viewer's does (yaw 0, pitch 90, zoom -20, solid) in
// an 800x600 client area, and one frame is drawn unless --frames says more.
// Exit codes: 0 written, 1 the device could not be set up, the picture could
// not be drawn in full or a file not written (the reasons go to stderr), or
// --check found a frame that is not finite or a file's tangent that
// disagrees (the files asked for are written all the same: they show why),
// 2 bad arguments.
//
// --line-ends lists the last pixel of every line in that frame, "x y" a
// line: where a platform that leaves out a line's last pixel draws otherwise,
// for comparing its pictures with this one.
//
// A file is written beside its target under a temporary name and renamed
// over it only once complete, so a failed write leaves the old file as it
// was; a symbolic link is followed to the file it names; a pipe or a device
// is written in place, and "-" is standard output (see Writing files).
//
// Memory that runs out ends the run with exit code 1 and a line saying so;
// no temporary file stays behind. The platform's calls fail rather than
// throw when memory runs out, and the viewer's code does not check every
// one of them (a light, a draw), so the tool notes every allocation that
// found no memory and writes nothing drawn after one.
//
// The tool's main is SnapshotMain (snapshot_tool.h), so that tests can run it
// in a process of their own with allocations failing.
#include <fcntl.h>
#include <limits.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "draw.h"
#include "mesh_file.h"
#include "frame_diagnostics.h"
#include "frames_csv.h"
#include "snapshot_options.h"
#include "snapshot_tool.h"
#include "standin/device_testing.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

using snapshot::kProgram;
using snapshot::Options;
using snapshot::Parsed;

namespace {

// The reports a run made, as the message boxes would have shown them; false
// when there were any.
bool PrintReports() {
  const std::vector<standin::MessageBoxRecord> boxes = standin::TakeMessageBoxes();
  for (const standin::MessageBoxRecord& box : boxes) {
    std::fprintf(stderr, "%s\n%s\n", box.caption.c_str(), box.text.c_str());
  }
  return boxes.empty();
}

// Set by the new handler: an allocation found no memory (on any thread).
std::atomic<bool> memoryRanOut{false};

// What the memory was for at this stage of the run, should the tool's own
// allocations find none.
const char* runningOut = "for the tool's options";

void NoteMemoryRanOut() {
  memoryRanOut.store(true);
  throw std::bad_alloc();
}

// ---------------------------------------------------------------------------
// Writing files
//
// A regular file, or a name nothing holds yet, is written beside itself
// under a temporary name and renamed over once complete, so a failed write
// leaves the old file as it was. A symbolic link leads to the file it names,
// which is the one written (the link stays a link). Anything else that is
// there (a pipe, a terminal, a device) is written in place, as is "-",
// standard output: such a target cannot be replaced, and a failed write
// cannot be taken back there.
//
// Nothing on the way out of a failed write allocates: the reasons are the C
// library's static texts or constants, and the temporary file's name is kept
// in a static buffer, so that memory which stays exhausted cannot keep the
// file from being removed. SIGTERM and SIGINT during a write remove it too,
// before they end the process as they would have.

// The temporary file being written, or none.
char temporaryPath[PATH_MAX + 8];
volatile std::sig_atomic_t temporaryMayExist = 0;

void RemoveTemporaryAndEnd(int signal) {
  if (temporaryMayExist != 0) unlink(temporaryPath);
  // the signal's own action, taken once this handler returns
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// SIGTERM and SIGINT remove a temporary file before they end the process;
// a signal the tool was started ignoring stays ignored.
void RemoveTemporaryOnSignals() {
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction old{};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action{};
    action.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// Where a write to `path` goes: the end of its chain of symbolic links (a
// relative link read from its own folder), or `path` itself. False, with
// errno, for a chain that does not end or a name too long.
bool FollowLinks(const char* path, char (&target)[PATH_MAX]) {
  if (std::snprintf(target, sizeof target, "%s", path) >= static_cast<int>(sizeof target)) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (int links = 0; links < 40; ++links) {
    struct stat status{};
    if (lstat(target, &status) != 0 || !S_ISLNK(status.st_mode)) return true;  // there, or to be made
    char link[PATH_MAX];
    const ssize_t length = readlink(target, link, sizeof link - 1);
    if (length < 0) return false;
    link[length] = '\0';
    char next[PATH_MAX];
    const char* slash = std::strrchr(target, '/');
    int made = 0;
    if (link[0] == '/' || slash == nullptr) {
      made = std::snprintf(next, sizeof next, "%s", link);
    } else {
      made = std::snprintf(next, sizeof next, "%.*s/%s", static_cast<int>(slash - target), target, link);
    }
    if (made >= static_cast<int>(sizeof next)) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(target, next, static_cast<size_t>(made) + 1);
  }
  errno = ELOOP;
  return false;
}

const char* SystemReason(int error) { return std::strerror(error != 0 ? error : EIO); }

// How a write went: whether it did, why not, and whether an old file was
// kept whole.
struct Written {
  bool ok = false;
  const char* reason = "";
  bool oldFileKept = false;
};

// Fills `file` with `fill` (a bool(FILE*, const char** reason) that leaves
// the system's reason in errno or its own in `reason`) and closes it.
template <typename Fill>
bool FillAndClose(FILE* file, bool toDisk, const Fill& fill, const char** reason) {
  errno = 0;
  bool ok = false;
  try {
    ok = fill(file, reason);
  } catch (const std::bad_alloc&) {
    *reason = SystemReason(ENOMEM);
  }
  if (ok && std::fflush(file) != 0) ok = false;
  if (ok && toDisk && fsync(fileno(file)) != 0) ok = false;
  if (!ok && **reason == '\0') *reason = SystemReason(errno);
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    *reason = SystemReason(errno);
  }
  return ok;
}

template <typename Fill>
Written WriteTo(const char* path, const Fill& fill) {
  Written written;
  int fd = -1;
  char target[PATH_MAX];
  bool inPlace = std::strcmp(path, "-") == 0;
  bool existed = false;
  if (inPlace) {
    fd = dup(STDOUT_FILENO);
  } else {
    if (!FollowLinks(path, target)) {
      written.reason = SystemReason(errno);
      return written;
    }
    struct stat status{};
    existed = stat(target, &status) == 0;
    inPlace = existed && !S_ISREG(status.st_mode);
    if (inPlace) {
      fd = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } else {
      // beside the file itself, so that the rename stays in its folder
      if (std::snprintf(temporaryPath, sizeof temporaryPath, "%s.XXXXXX", target) >=
          static_cast<int>(sizeof temporaryPath)) {
        written.reason = SystemReason(ENAMETOOLONG);
        return written;
      }
      // set first: a signal during mkstemp removes what it may have made
      temporaryMayExist = 1;
      fd = mkstemp(temporaryPath);
      if (fd < 0) temporaryMayExist = 0;
    }
  }
  if (fd < 0) {
    written.reason = SystemReason(errno);
    written.oldFileKept = existed && !inPlace;
    return written;
  }
  if (!inPlace) {
    // mkstemp makes the file private; give it the mode a plain create would
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    written.reason = SystemReason(errno);
    close(fd);
  } else {
    written.ok = FillAndClose(file, !inPlace, fill, &written.reason);
  }
  if (!inPlace) {
    if (written.ok && std::rename(temporaryPath, target) != 0) {
      written.ok = false;
      written.reason = SystemReason(errno);
    }
    if (!written.ok) unlink(temporaryPath);
    // cleared after the rename: a signal before it removes the file
    temporaryMayExist = 0;
    written.oldFileKept = existed;
  }
  return written;
}

struct PngSink {
  FILE* file = nullptr;
  int savedErrno = 0;
  char message[128] = "";
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->savedErrno = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void PngFlush(png_structp png) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fflush(sink->file) != 0) {
    sink->savedErrno = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void PngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink->message[0] == '\0') std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// libpng's memory comes from operator new, as the tool's own does: memory
// that runs out there is noted as it is anywhere else.
png_voidp PngAllocate(png_structp, png_alloc_size_t size) { return ::operator new(size, std::nothrow); }
void PngFree(png_structp, png_voidp memory) { ::operator delete(memory); }

// X8R8G8B8 to 8-bit RGB, one row at a time.
bool WritePng(FILE* file, const standin::Frame& frame, const char** reason) {
  // made before libpng's jump buffer is set: no exception may cross a longjmp
  std::vector<png_byte> row(static_cast<size_t>(frame.width) * 3);
  PngSink sink;
  sink.file = file;
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning, nullptr,
                                              PngAllocate, PngFree);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    *reason = SystemReason(ENOMEM);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (sink.savedErrno != 0) {
      *reason = SystemReason(sink.savedErrno);
    } else {
      static char message[sizeof sink.message];
      std::memcpy(message, sink.message, sizeof message);
      *reason = message;
    }
    return false;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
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
  return true;
}

// The prepared mesh, one vertex per row in the columns asked for (by default
// index, position, normal, binormal, tangent, u and v); %.9g gives every
// float back to the same bits when read.
bool WriteFramesCsv(FILE* file, ID3DXMesh* mesh, const Options& options, const FrameDiagnostics& diagnostics,
                    const float* fileTangents, const char** reason) {
  void* data = nullptr;
  if (mesh->LockVertexBuffer(D3DLOCK_READONLY, &data) != D3D_OK) {
    *reason = "the mesh's vertices could not be locked";
    return false;
  }
  const bool ok =
      snapshot::WriteFramesTable(file, options.columns, static_cast<const TangentVertex*>(data), diagnostics,
                                 fileTangents);
  mesh->UnlockVertexBuffer();
  return ok;
}

bool WritePixelList(FILE* file, const std::vector<standin::PixelPosition>& pixels) {
  for (const standin::PixelPosition& pixel : pixels) {
    if (std::fprintf(file, "%d %d\n", pixel.x, pixel.y) < 0) return false;
  }
  return true;
}

template <typename Fill>
bool Write(const std::string& path, const Fill& fill) {
  const Written written = WriteTo(path.c_str(), fill);
  if (written.ok) return true;
  std::fprintf(stderr, "%s: cannot write %s: %s%s\n", kProgram, path.c_str(), written.reason,
               written.oldFileKept ? " (the file is left as it was)" : "");
  return false;
}

int Run(int argc, char** argv) {
  Options options;
  switch (snapshot::ParseArguments(argc, argv, &options)) {
    case Parsed::Done: return 0;
    case Parsed::Bad: return 2;
    case Parsed::Run: break;
  }
  // a file-size limit makes a write fail with its reason instead of ending
  // the process half-way
  std::signal(SIGXFSZ, SIG_IGN);
  RemoveTemporaryOnSignals();

  std::set_new_handler(NoteMemoryRanOut);
  // no display: reports are collected and printed instead of shown
  standin::CaptureMessageBoxes(true);

  ViewerState.yaw = options.yaw;
  ViewerState.pitch = options.pitch;
  ViewerState.zoom = options.zoom;
  ViewerState.wireframe = options.wireframe;
  FrameView = options.view;
  standin::SetRasterThreads(options.threads);

  // a mesh file is read before anything is made: what is wrong with it is
  // one line, and nothing is written
  MeshFile meshFile;
  // the viewer's state holds it only as long as this run
  struct ForgetMesh {
    ~ForgetMesh() {
      ViewerState.meshFile = nullptr;
      ViewerState.framing = MeshFraming{};
    }
  } forgetMesh;
  if (!options.mesh.empty()) {
    std::string error;
    if (!LoadMeshFile(options.mesh, &meshFile, &error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 1;
    }
    ViewerState.meshFile = &meshFile;
  }

  runningOut = "for the window";
  HWND window = standin::CreateMemoryWindow(options.width, options.height);
  if (window == nullptr) {
    std::fprintf(stderr, "%s: out of memory for a window\n", kProgram);
    return 1;
  }
  runningOut = "while the device was set up and the mesh prepared";
  if (!Create(window)) {
    // the report itself may have found no room to be kept
    if (PrintReports() || memoryRanOut.load()) {
      std::fprintf(stderr, "%s: the device could not be set up or the mesh made%s\n", kProgram,
                   memoryRanOut.load() ? " (memory ran out)" : "");
    }
    Destroy();
    return 1;
  }
  // the mesh file's starting zoom, unless one was asked for
  if (options.zoomGiven) ViewerState.zoom = options.zoom;
  // a pass that failed reports and goes on, as in the viewer: its numbers
  // are not the mesh's frames, and nothing is written
  if (!PrintReports() || memoryRanOut.load()) {
    std::fprintf(stderr, "%s: the mesh could not be prepared in full%s; nothing written\n", kProgram,
                 memoryRanOut.load() ? " (memory ran out while it was prepared)" : "");
    Destroy();
    return 1;
  }
  // what the tables and the check read of the frames; a glTF's own tangents
  // (its TANGENT attribute) beside the computed ones
  const float* fileTangents = meshFile.fileTangents.empty() ? nullptr : meshFile.fileTangents.data();
  FrameDiagnostics diagnostics;
  bool checkPassed = true;
  if (!options.framesCsv.empty() || !options.facesCsv.empty() || options.check) {
    if (!DiagnoseMesh(ViewerState.mesh, fileTangents, &diagnostics)) {
      std::fprintf(stderr, "%s: the mesh's frames could not be read (a buffer could not be locked); nothing written\n",
                   kProgram);
      Destroy();
      return 1;
    }
    if (snapshot::NeedsFileTangents(options.columns) && !diagnostics.hasFileTangents) {
      std::fprintf(stderr,
                   "%s: --columns: the file_tangent columns show a mesh file's own tangents (glTF's TANGENT), "
                   "and this mesh has none\nTry '%s --help' for more information.\n",
                   kProgram, kProgram);
      Destroy();
      return 2;
    }
    if (options.check) {
      const FrameCheck check = CheckFrames(diagnostics, options.tolerance);
      snapshot::PrintCheck(stdout, check, diagnostics.hasFileTangents, options.tolerance);
      std::fflush(stdout);
      checkPassed = check.passed;
    }
  }
  if (!options.framesCsv.empty()) {
    ID3DXMesh* mesh = ViewerState.mesh;
    if (!Write(options.framesCsv, [mesh, &options, &diagnostics, fileTangents](FILE* file, const char** reason) {
          return WriteFramesCsv(file, mesh, options, diagnostics, fileTangents, reason);
        })) {
      Destroy();
      return 1;
    }
  }
  if (!options.facesCsv.empty() &&
      !Write(options.facesCsv, [&diagnostics](FILE* file, const char**) {
        return snapshot::WriteFacesTable(file, diagnostics);
      })) {
    Destroy();
    return 1;
  }
  const int finished = checkPassed ? 0 : 1;
  if (options.output.empty()) {
    Destroy();
    return finished;
  }

  runningOut = "while the frames were drawn";
  for (int frame = 0; frame < options.frames; ++frame) {
    if (frame + 1 == options.frames && !options.lineEnds.empty()) standin::RecordLineEnds(true);
    Render();
  }
  const std::vector<standin::PixelPosition> lineEnds = standin::TakeLineEnds();
  standin::RecordLineEnds(false);
  const bool drawnInFull = PrintReports();
  // the overlay's fonts are made on the first frame; one that could not be
  // made leaves its text out of the picture
  const unsigned fontsAsked = standin::CallCount(standin::Op::CreateFont);
  const unsigned fontsMade = standin::Objects(standin::Kind::Font).created;

  // the device goes first: it drew in the window's frame, which then moves
  // out of the window with no second copy
  runningOut = "for the picture";
  Destroy();
  const standin::Frame frame = standin::TakePresentedFrame(window);
  // the device marks a frame that memory ran out for, wherever it ran out
  // (a library that never calls the new handler included)
  if (!drawnInFull || memoryRanOut.load() || !frame.complete) {
    std::fprintf(stderr, "%s: the frame was not drawn in full%s; %s not written\n", kProgram,
                 memoryRanOut.load() || !frame.complete ? " (memory ran out while it was drawn)" : "",
                 options.output.c_str());
    return 1;
  }
  if (frame.pixels.empty()) {
    std::fprintf(stderr, "%s: no %dx%d frame was presented\n", kProgram, options.width, options.height);
    return 1;
  }
  if (fontsMade < fontsAsked) {
    std::fprintf(stderr,
                 "%s: the overlay's text could not be drawn (%u of %u fonts missing); "
                 "%s not written\n",
                 kProgram, fontsAsked - fontsMade, fontsAsked, options.output.c_str());
    return 1;
  }
  // the picture last: a run that ends in failure leaves no new picture
  if (!options.lineEnds.empty() &&
      !Write(options.lineEnds, [&lineEnds](FILE* file, const char**) { return WritePixelList(file, lineEnds); })) {
    return 1;
  }
  if (!Write(options.output, [&frame](FILE* file, const char** reason) {
        return WritePng(file, frame, reason);
      })) {
    return 1;
  }
  return finished;
}

}  // namespace

int SnapshotMain(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // what the tool itself keeps (option values, the reports, the list of
    // line ends) did not fit; a file being written was removed by WriteTo
    Destroy();
    std::fprintf(stderr, "%s: out of memory %s\n", kProgram, runningOut);
    return 1;
  }
}
