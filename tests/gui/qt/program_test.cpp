// The korva program started as a user starts it: its help and version, and what it does where
// there is no display to show the window on.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/folder_builder.h"

namespace {

using testing_folders::TTempFolder;

struct TResult {
  int status;
  std::string out;
  std::string err;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class KorvaProgramTest : public ::testing::Test {
 protected:
  // Runs korva with `args` in an environment without any display, plus `environment`
  // (NAME=value words).
  TResult Run(const std::string& args, const std::string& environment = "") const {
    const std::string out = (temp_.Path() / "stdout").string();
    const std::string err = (temp_.Path() / "stderr").string();
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                environment + " '" KORVA_PATH "' " + args + " </dev/null >'" + out +
                                "' 2>'" + err + "'";
    const int result = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(result)) << command << " ended by signal " << WTERMSIG(result);
    return {WEXITSTATUS(result), Contents(out), Contents(err)};
  }

  TTempFolder temp_;
};

TEST_F(KorvaProgramTest, HelpAndVersionNeedNoDisplay) {
  for (const char* option : {"--help", "-h"}) {
    const TResult help = Run(option);
    EXPECT_EQ(help.status, 0) << option;
    EXPECT_EQ(help.err, "") << option;
    EXPECT_EQ(help.out.rfind("Usage: korva [--help] [--version]\n", 0), 0u) << help.out;
    for (const char* listed : {"  -h, --help ", "  --version "}) {
      EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
    }
  }

  const TResult version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "korva " KORVA_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// Where no window can be shown, one line on stderr says why and points at korva-sync, and the
// program exits with 2 rather than aborting.
TEST_F(KorvaProgramTest, WithoutADisplayOneLineSaysSo) {
  const struct {
    std::string environment;
    std::string why;
  } cases[] = {
      {"", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      // A display that is named but not there, as a stale DISPLAY in a remote shell.
      {"DISPLAY=:9876", "could not connect to display :9876"},
  };
  for (const auto& c : cases) {
    const TResult r = Run("", c.environment);
    EXPECT_EQ(r.status, 2) << c.environment << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("korva: no display to show the window on (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("korva-sync"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  }
}

}  // namespace
