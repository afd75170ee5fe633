// The viewer where no window can be had: besides its report, one line on
// standard error gives the display library's reason and what to do, and the
// program exits with 1. The viewer is built beside this test's executable;
// with no display its report falls back to standard error too.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* environment;  // env(1) arguments
  const char* reason;       // the line's text after the program's name
};

const Case kCases[] = {
    {"-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR",
     "cannot open a window: DISPLAY is not set; run it in a desktop session, or set DISPLAY"},
    // a display number that no server uses
    {"-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR DISPLAY=:64999",
     "cannot open a window: the display ':64999' refused the connection or is not running; check"},
    {"-u WAYLAND_DISPLAY DISPLAY=:64999 SDL_VIDEODRIVER=nosuchdriver",
     "cannot open a window: the video driver 'nosuchdriver' cannot be used (SDL: nosuchdriver not "
     "available); unset SDL_VIDEODRIVER"},
};

TEST(NoWindow, SaysWhyBeforeTheReportAndExitsWithOne) {
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "tangent-frames";
  const fs::path errors = fs::temp_directory_path() / ("no-window-" + std::to_string(getpid()));
  for (const Case& c : kCases) {
    // a sanitizer build runs this too: D-Bus, opened by SDL, keeps its buffers
    const std::string command = std::string("env ") + c.environment + " LSAN_OPTIONS=suppressions=" +
                                TF_SOURCE_DIR + "/tests/support/lsan.supp " + tool_run::Emulator() + "'" + program.string() + "' 2>'" +
                                errors.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    const std::string stderrText = text.str();
    fs::remove(errors);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.environment << ": " << status;
    const std::string line = std::string("tangent-frames: ") + c.reason;
    const size_t reason = stderrText.find(line);
    const size_t report = stderrText.find("ERROR: Problem Creating Window (CreateWindowEx(..)");
    ASSERT_NE(reason, std::string::npos) << c.environment << "\n" << stderrText;
    EXPECT_EQ(stderrText.find("cannot open a window", reason + line.size()), std::string::npos) << "said once";
    ASSERT_NE(report, std::string::npos) << c.environment << "\n" << stderrText;
    EXPECT_LT(reason, report) << c.environment;
    // the reason first, nothing but the report after it, and the report's
    // words once (no caption line repeating them)
    EXPECT_EQ(reason, 0u) << c.environment << "\n" << stderrText;
    EXPECT_EQ(stderrText.find("\n"), report - 1) << c.environment << "\n" << stderrText;
    EXPECT_EQ(stderrText.find("Problem Creating Window", report + 10), std::string::npos)
        << "the report twice:\n" << stderrText;
  }
}

}  // namespace
