// korva-sync: one run over a target and a source folder from the command line, for scripts
// and remote shells. The outcome lines go to stdout at the end of the run, one per line;
// errors, the run's notices and a progress line when stderr is a terminal go to stderr.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "console.h"
#include "folder_check.h"
#include "run/sync_folders.h"
#include "run_lines.h"

namespace {

constexpr int kFinished = 0;
constexpr int kEndedEarly = 1;
constexpr int kUsageError = 2;
constexpr int kLeftNamesAlone = 3;

// Windows programs answer /? with their help, and no folder can be named so there.
#ifdef _WIN32
constexpr bool kSlashQuestionIsHelp = true;
#else
constexpr bool kSlashQuestionIsHelp = false;
#endif

// The manual page is made from this text and the version line (by help2man), which reads the
// indented option lines as options and "Exit status:" as a section of its own.
constexpr const char* kUsage =
    "Usage: korva-sync [--no-backups] [--copy-missing] [-n|--dry-run] TARGET SOURCE\n"
    "Brings the history files of folder TARGET up to date from those of folder SOURCE.\n"
    "SOURCE is only read.\n"
    "\n"
    "  --no-backups    delete each target file's backup (NAME.bak) after its merge\n"
    "  --copy-missing  copy into TARGET the history files only SOURCE has\n"
    "  -n, --dry-run   change nothing on disk; print the lines a real run would print\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Prints one line per file on stdout when the run ends: \"NAME files equal\",\n"
    "\"NAME ------- N events added\", \"NAME - copyed\", \"NAME - not merged: REASON\",\n"
    "\"NAME - not copied: REASON\", or the bare NAME when SOURCE has no such file.\n"
    "A NAME holding a control character or a double quote is printed in double quotes\n"
    "with C escapes (\\n, \\t, \\\", \\\\, \\ooo), as git prints such paths; a REASON has\n"
    "its control characters escaped in the same way. Errors and notices go to stderr.\n"
    "\n"
    "Exit status:\n"
    "  0  every file was processed\n"
    "  1  the run ended early (the error on stderr, the lines so far on stdout)\n"
    "  2  a usage error, or a TARGET or SOURCE that does not exist or is not a folder;\n"
    "     nothing was done\n"
    "  3  the run finished but left some names alone (a \"not merged\" or \"not copied\"\n"
    "     line)\n";

// Keeps one line on the terminal up to date: files done of files listed, bytes merged.
// Redrawn at most ten times a second, so a run over many small files is not slowed by it.
// Drawn only when `shown`; the run's notices go to stderr either way.
class TProgressLine final : public TSyncObserver {
 public:
  explicit TProgressLine(bool shown) : shown_(shown) {}
  void FilesDone(int done, int listed) override {
    done_ = done;
    listed_ = listed;
    Draw(done == listed);
  }
  void BytesMerged(int64_t bytes) override {
    bytes_ += bytes;
    Draw(false);
  }
  void Notice(const std::string& message) override {
    Erase();
    std::fprintf(stderr, "korva-sync: %s\n", message.c_str());
  }
  // Clears the line, if one was drawn, so that whatever follows starts on a clean line.
  void Erase() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  void Draw(bool now) {
    if (!shown_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && drawn_ && time - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = time;
    drawn_ = true;
    std::fprintf(stderr, "\r\033[K%d of %d files, %.1f MiB merged", done_, listed_,
                 static_cast<double>(bytes_) / (1 << 20));
    std::fflush(stderr);
  }

  const bool shown_;
  int done_ = 0;
  int listed_ = 0;
  int64_t bytes_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "korva-sync: %s\n", message.c_str());
  std::fputs("Try 'korva-sync --help' for more information.\n", stderr);
  return kUsageError;
}

// Writes the lines to stdout, each as printable text. False when stdout could not take them
// (a full disk, a closed pipe), which a script must be told.
bool PrintLines(const TRunLines& lines) {
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) text += lines.Printable(i) + '\n';
  return WriteToStdout(text);
}

bool LeftNamesAlone(const TRunLines& lines) {
  for (int i = 0; i < lines.Count(); ++i) {
    if (lines.LeftAlone(i)) return true;
  }
  return false;
}

// The failure a merge error carries nested, without the account of the target's restore that
// the error's own message adds to it: the run's notice has told that already.
std::string FailureOf(const EMergeError& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return e.what();
}

}  // namespace

int main(int argc, char** argv) {
  PrepareStandardStreams();
  TSyncOptions options;
  std::vector<std::string> folders;
  bool optionsEnded = false;
  for (const std::string& arg : ProgramArguments(argc, argv)) {
    const bool help = arg == "--help" || arg == "-h" || (kSlashQuestionIsHelp && arg == "/?");
    if (!optionsEnded && help) {
      std::fputs(kUsage, stdout);
      return kFinished;
    } else if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      folders.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--no-backups") {
      options.keepBackups = false;
    } else if (arg == "--copy-missing") {
      options.copyMissing = true;
    } else if (arg == "--dry-run" || arg == "-n") {
      options.dryRun = true;
    } else if (arg == "--version") {
      std::printf("korva-sync %s\n", KORVA_VERSION);
      return kFinished;
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (folders.size() != 2) {
    return UsageError(folders.size() < 2 ? "TARGET and SOURCE are needed"
                                         : "only TARGET and SOURCE are taken");
  }
  // A mistyped path would otherwise look like a run with nothing to do.
  const char* const roles[] = {"TARGET", "SOURCE"};
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string why = WhyNotAFolder(folders[i]);
    if (!why.empty()) {
      std::fprintf(stderr, "korva-sync: %s '%s' %s\n", roles[i], folders[i].c_str(), why.c_str());
      return kUsageError;
    }
  }

  TRunLines lines(options.copyMissing);
  TProgressLine progress(StderrIsTerminal());
  std::string error;
  try {
    SyncFolders(folders[0], folders[1], lines, options, &progress);
  } catch (const EBackupCopyError& e) {
    // The message ends with the system's text for the number.
    error = "system error " + std::to_string(e.ErrorCode()) + ": " + e.what();
  } catch (const EMergeError& e) {
    error = FailureOf(e);
  } catch (const std::exception& e) {
    error = e.what();
  }
  progress.Erase();
  if (!error.empty()) std::fprintf(stderr, "korva-sync: %s\n", error.c_str());
  if (!PrintLines(lines)) {
    std::fprintf(stderr, "korva-sync: cannot write the lines to stdout: %s\n",
                 std::strerror(errno));
    return kEndedEarly;
  }
  if (!error.empty()) return kEndedEarly;
  return LeftNamesAlone(lines) ? kLeftNamesAlone : kFinished;
}
