// The snapshot tool with each of its allocations failing in turn: every run
// ends with exit code 0 or 1, never an abort; a run that fails says why on
// standard error, and no temporary file stays beside the outputs. A run that
// succeeds in spite of the failed allocation wrote the same files as a run
// with all the memory it asked for.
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "snapshot_tool.h"
#include "standin/allocation_testing.h"
#include "standin/testing.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int status = 0;         // as waitpid gives it
  bool refused = false;   // the chosen allocation was reached and refused
  std::string errors;     // standard error
  std::set<std::string> files;  // what the folder holds afterwards
};

const char* const kArguments[] = {"tangent-frames-snapshot", "--size", "64x48", "--threads", "1", "--frames-csv",
                                  "frames.csv", "--columns", "all", "--faces-csv", "faces.csv", "--line-ends",
                                  "ends.txt", "out.png", nullptr};

// The tool run in `dir` in a child process with `arguments`, `prepare`
// called first; with allocation `index` failing (none when negative).
Outcome RunTool(const fs::path& dir, long index, const char* const* arguments = kArguments,
                void (*prepare)() = nullptr) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  const fs::path errors = dir.parent_path() / (dir.filename().string() + ".stderr");
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    if (chdir(dir.c_str()) != 0 || !std::freopen(errors.c_str(), "w", stderr)) _exit(100);
    program_invocation_short_name = const_cast<char*>("tangent-frames-snapshot");
    if (prepare != nullptr) prepare();
    if (index >= 0) standin::FailAllocation(static_cast<uint64_t>(index));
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

TEST(SnapshotAllocation, EveryFailedAllocationEndsTheRunWithItsReason) {
  const fs::path dir = fs::temp_directory_path() / ("snapshot-allocation-" + std::to_string(getpid()));
  fs::create_directories(dir);

  const Outcome whole = RunTool(dir, -1);
  ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status << "\n" << whole.errors;
  const std::set<std::string> outputs = {"frames.csv", "faces.csv", "ends.txt", "out.png"};
  ASSERT_EQ(whole.files, outputs);
  const std::string picture = ReadFile(dir / "out.png");
  const std::string frames = ReadFile(dir / "frames.csv");
  const std::string faces = ReadFile(dir / "faces.csv");
  const std::string ends = ReadFile(dir / "ends.txt");

  long index = 0;
  int failedRuns = 0;
  for (;; ++index) {
    const Outcome run = RunTool(dir, index);
    const std::string where = "allocation " + std::to_string(index) + "\n" + run.errors;
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << " at " << where;
    const int code = WEXITSTATUS(run.status);
    ASSERT_TRUE(code == 0 || code == 1) << "exit code " << code << " at " << where;
    for (const std::string& file : run.files) EXPECT_TRUE(outputs.count(file)) << file << " left at " << where;
    if (!run.refused) {
      EXPECT_EQ(code, 0) << where;
      break;  // the run made fewer allocations than the index
    }
    if (code == 1) {
      ++failedRuns;
      EXPECT_NE(run.errors, "") << where;
      EXPECT_EQ(run.errors.find("terminate"), std::string::npos) << where;
      EXPECT_FALSE(run.files.count("out.png")) << "a picture written by a failed run at " << where;
    } else {
      EXPECT_EQ(run.files, outputs) << where;
      EXPECT_TRUE(ReadFile(dir / "out.png") == picture) << "another picture at " << where;
      EXPECT_TRUE(ReadFile(dir / "frames.csv") == frames) << "other frames at " << where;
      EXPECT_TRUE(ReadFile(dir / "faces.csv") == faces) << "other faces at " << where;
      EXPECT_TRUE(ReadFile(dir / "ends.txt") == ends) << "other line ends at " << where;
    }
    if (HasFatalFailure()) break;
  }
  EXPECT_GT(index, 50) << "the run allocates more than that";
  EXPECT_GT(failedRuns, 0);
  fs::remove_all(dir);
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
    const Outcome run = RunTool(dir, -1, kArguments, c.prepare);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    EXPECT_EQ(run.files, std::set<std::string>{}) << run.errors;
  }
  fs::remove_all(dir);
}

}  // namespace
