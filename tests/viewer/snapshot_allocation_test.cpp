// The snapshot tool with each of its allocations failing in turn, three
// ways: that allocation alone, that one and every one after it (memory that
// stays exhausted), and that one alone unseen by the tool's new handler (as
// a C library's own allocations go): then only the call that met the
// failure, and the device's mark on a frame drawn while memory ran out,
// can keep a wrong picture from being written. The allocations are the
// tool's own, the stand-in's, and libpng's, which takes its memory from
// operator new.
// Every run ends with exit code 0 or 1, never an abort; a run that fails
// says why on standard error, leaves the old picture as it was, and no
// temporary file beside the outputs; the lists written before the picture
// are either as they were or whole. A run that exits 0 in spite of the
// failed allocation wrote the same files as a run with all the memory it
// asked for: a run whose picture would differ must fail.
//
// Each run is the tool's own SnapshotMain in a child process (so static
// state starts fresh and an abort is seen as a signal), with one thread
// drawing so that allocations come in the same order every time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "reports.h"
#include "snapshot_tool.h"
#include "standin/allocation_testing.h"
#include "standin/testing.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

using tool_run::ReadFile;

struct Outcome {
  int status = 0;         // as waitpid gives it
  bool refused = false;   // the chosen allocation was reached and refused
  std::string errors;     // standard error
  std::set<std::string> files;  // what the folder holds afterwards
};

const char* const kArguments[] = {"tangent-frames-snapshot", "--size", "64x48", "--threads", "1", "--frames-csv",
                                  "frames.csv", "--columns", "all", "--faces-csv", "faces.csv", "--line-ends",
                                  "ends.txt", "out.png", nullptr};

// What each output holds before a run that starts with old files.
std::string OldContent(const std::string& name) { return "the old " + name; }

// Which allocations fail in a run: `count` of them from number `index` on
// (none when `index` is negative), seen by the new handler or not.
struct Failing {
  long index = -1;
  uint64_t count = 1;
  bool handlerSees = true;
};

// The tool run in `dir` in a child process with `arguments` and `failing`,
// `prepare` called first; each of `oldFiles` (when given) holds its old
// content before the run.
Outcome RunTool(const fs::path& dir, const Failing& failing, const std::set<std::string>* oldFiles = nullptr,
                const char* const* arguments = kArguments, void (*prepare)() = nullptr) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  if (oldFiles != nullptr) {
    for (const std::string& name : *oldFiles) std::ofstream(dir / name) << OldContent(name);
  }
  const fs::path errors = dir.parent_path() / (dir.filename().string() + ".stderr");
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    if (chdir(dir.c_str()) != 0 || !std::freopen(errors.c_str(), "w", stderr)) _exit(100);
    // unbuffered as a terminal's: what an abort leaves behind is kept
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    program_invocation_short_name = const_cast<char*>("tangent-frames-snapshot");
    if (prepare != nullptr) prepare();
    if (failing.index >= 0) {
      standin::FailAllocation(static_cast<uint64_t>(failing.index), failing.count, failing.handlerSees);
    }
    int count = 0;
    while (arguments[count] != nullptr) ++count;
    const int code = SnapshotMain(count, const_cast<char**>(arguments));
    standin::StopFailingAllocations();
    const char refused = standin::AllocationRefused() ? 1 : 0;
    if (write(pipeEnds[1], &refused, 1) != 1) _exit(101);
    std::fflush(nullptr);
    std::exit(code);  // as main returning does: static objects end too
  }
  close(pipeEnds[1]);
  Outcome outcome;
  EXPECT_EQ(waitpid(child, &outcome.status, 0), child);
  char refused = 0;
  outcome.refused = read(pipeEnds[0], &refused, 1) == 1 && refused == 1;
  close(pipeEnds[0]);
  outcome.errors = ReadFile(errors);
  fs::remove(errors);
  for (const auto& entry : fs::directory_iterator(dir)) outcome.files.insert(entry.path().filename().string());
  return outcome;
}

// Runs the tool with `arguments` once with all the memory it asks for, then
// with each of its allocations failing in turn each of the three ways, in
// `name`'s folder, over old files of every output.
void CheckEveryAllocation(const char* name, const char* const* arguments, const std::set<std::string>& outputs) {
  const fs::path dir = fs::temp_directory_path() / (name + std::to_string(getpid()));
  fs::create_directories(dir);

  const Outcome whole = RunTool(dir, Failing{}, &outputs, arguments);
  ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status << "\n" << whole.errors;
  ASSERT_EQ(whole.files, outputs);
  std::map<std::string, std::string> written;
  for (const std::string& file : outputs) written[file] = ReadFile(dir / file);

  struct Way {
    const char* name;
    uint64_t count;
    bool handlerSees;
  };
  for (const Way way : {Way{"once", 1, true}, Way{"from then on", UINT64_MAX, true},
                        Way{"once, unseen by the new handler", 1, false}}) {
    long index = 0;
    int failedRuns = 0;
    for (;; ++index) {
      const Outcome run = RunTool(dir, Failing{index, way.count, way.handlerSees}, &outputs, arguments);
      const std::string where = "allocation " + std::to_string(index) + " failed " + way.name + "\n" + run.errors;
      ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << " at " << where;
      const int code = WEXITSTATUS(run.status);
      ASSERT_TRUE(code == 0 || code == 1) << "exit code " << code << " at " << where;
      EXPECT_EQ(run.files, outputs) << "files left or lost at " << where;
      if (!run.refused) {
        EXPECT_EQ(code, 0) << where;
        break;  // the run made fewer allocations than the index
      }
      if (code == 1) {
        ++failedRuns;
        EXPECT_NE(run.errors, "") << where;
        EXPECT_EQ(run.errors.find("terminate"), std::string::npos) << where;
        for (const std::string& file : outputs) {
          const std::string now = ReadFile(dir / file);
          if (file == "out.png") {
            EXPECT_EQ(now, OldContent(file)) << "the old picture replaced at " << where;
          } else {
            EXPECT_TRUE(now == OldContent(file) || now == written[file]) << file << " half written at " << where;
          }
        }
      } else {
        for (const std::string& file : outputs) {
          EXPECT_TRUE(ReadFile(dir / file) == written[file]) << "another " << file << " at " << where;
        }
      }
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(index, 50) << way.name << ": the run allocates more than that";
    EXPECT_GT(failedRuns, 0) << way.name;
    if (::testing::Test::HasFailure()) break;
  }
  fs::remove_all(dir);
}

TEST(SnapshotAllocation, EveryFailedAllocationEndsTheRunWithItsReason) {
  CheckEveryAllocation("snapshot-allocation-", kArguments, {"frames.csv", "faces.csv", "ends.txt", "out.png"});
}

// The same with an OBJ: reading the file runs out of memory as safely as the
// rest. (Not a glTF: its JSON library, nlohmann-json, allocates in the
// destructor of every object and array it parsed, and an allocation that
// fails there ends the process through std::terminate. That is the
// library's, and the README says so.)
TEST(SnapshotAllocation, EveryFailedAllocationReadingAMeshFileEndsTheRunWithItsReason) {
  for (const char* mesh : {"cube_seams.obj"}) {
    SCOPED_TRACE(mesh);
    const std::string path = std::string(TF_SOURCE_DIR) + "/tests/meshes/" + mesh;
    const char* const arguments[] = {"tangent-frames-snapshot", "--size", "64x48", "--threads", "1", "--mesh",
                                     path.c_str(), "--frames-csv", "frames.csv", "out.png", nullptr};
    CheckEveryAllocation("snapshot-mesh-allocation-", arguments, {"frames.csv", "out.png"});
  }
}

// The mesh's buffers locked to read the frames for the tables and the check
// (after the sphere's build and the two passes have locked each once): a
// lock that fails ends the run with its reason, and nothing is written.
TEST(SnapshotAllocation, FailedLockForTheTablesWritesNothing) {
  const fs::path dir = fs::temp_directory_path() / ("snapshot-lock-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    void (*prepare)();
    const char* reason;
  };
  const Case cases[] = {
      {[] { standin::FailCalls(standin::Op::LockVertexBuffer, 3); }, "the mesh's frames could not be read"},
      {[] { standin::FailCalls(standin::Op::LockIndexBuffer, 3); }, "the mesh's frames could not be read"},
      // the frames CSV locks the vertices once more to write them
      {[] { standin::FailCalls(standin::Op::LockVertexBuffer, 4); }, "the mesh's vertices could not be locked"},
  };
  for (const Case& c : cases) {
    const Outcome run = RunTool(dir, Failing{}, nullptr, kArguments, c.prepare);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    EXPECT_EQ(run.files, std::set<std::string>{}) << run.errors;
  }
  fs::remove_all(dir);
}

// A failed call of the platform's while the device is set up and the mesh
// prepared, or while the frame is drawn: the reports the viewer's code makes,
// in order, each as the tool prints it, then the tool's own line; the
// picture is never written (the lists before it are, when the mesh is whole).
TEST(SnapshotAllocation, FailedCallsEndTheRunWithTheirChainOfReports) {
  const fs::path dir = fs::temp_directory_path() / ("snapshot-calls-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // a report as the tool prints it, its line left out
  const auto printed = [](const std::vector<ExpectedReport>& reports) {
    std::string text;
    for (const ExpectedReport& r : reports) {
      text += r.message + "\nERROR: " + r.message + "\n\nFile: " + r.file + "\nFunction: " + r.function +
              "\nLine: N\n\n";
    }
    return text;
  };
  const std::string tool = "tangent-frames-snapshot: ";
  const std::string unprepared = tool + "the mesh could not be prepared in full; nothing written\n";
  struct Case {
    void (*prepare)();
    std::string errors;
    std::set<std::string> files;
  };
  const Case cases[] = {
      // the sphere's build locks first, then each pass
      {[] { standin::FailCalls(standin::Op::LockVertexBuffer, 1); }, printed({kNormalsReport}) + unprepared, {}},
      {[] { standin::FailCalls(standin::Op::LockIndexBuffer, 2); }, printed({kTangentsReport}) + unprepared, {}},
      {[] { standin::FailCalls(standin::Op::CreateDevice); },
       printed({{"Failed Creating Rendering Device", ".\\draw", "Create"}}), {}},
      {[] { standin::FailCalls(standin::Op::CloneMeshFVF); },
       printed({kLoadMeshReport, {"Problem Loading Mesh()", ".\\draw", "Create"}}), {}},
      // the overlay's second font
      {[] { standin::FailCalls(standin::Op::CreateFont, 1); },
       tool + "the overlay's text could not be drawn (1 of 3 fonts missing); out.png not written\n",
       {"frames.csv", "faces.csv"}},
  };
  for (const Case& c : cases) {
    const Outcome run = RunTool(dir, Failing{}, nullptr, kArguments, c.prepare);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
    EXPECT_EQ(std::regex_replace(run.errors, std::regex("\nLine: [0-9]+\n"), "\nLine: N\n"), c.errors);
    EXPECT_EQ(run.files, c.files) << run.errors;
  }
  fs::remove_all(dir);
}

}  // namespace
