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
#include "sync_folders.h"

namespace {

constexpr int kFinished = 0;
constexpr int kEndedEarly = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "Usage: korva-sync [--no-backups] [--copy-missing] [--dry-run] TARGET SOURCE\n"
    "Brings the history files of folder TARGET up to date from those of folder SOURCE.\n"
    "SOURCE is only read.\n"
    "\n"
    "  --no-backups    delete each target file's backup (NAME.bak) after its merge\n"
    "  --copy-missing  copy into TARGET the history files only SOURCE has\n"
    "  --dry-run       change nothing on disk; print the lines a real run would print\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Prints one line per file when the run ends. Exit status: 0 when the run finished,\n"
    "1 when it ended early (the error on stderr), 2 for a usage error.\n";

// The run's lines, kept in memory until the run ends.
class TLineList final : public TLogLines {
 public:
  void Clear() override { lines_.clear(); }
  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override { return lines_.at(static_cast<size_t>(index)); }
  void Put(int index, const std::string& line) override {
    lines_.at(static_cast<size_t>(index)) = line;
  }
  void Add(const std::string& line) override { lines_.push_back(line); }

  // Writes the lines to stdout, whatever their encoding. False when stdout could not
  // take them (a full disk, a closed pipe), which a script must be told.
  bool Print() const {
    std::string text;
    for (const std::string& line : lines_) text += line + '\n';
    return WriteToStdout(text);
  }

 private:
  std::vector<std::string> lines_;
};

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

}  // namespace

int main(int argc, char** argv) {
  PrepareStandardStreams();
  TSyncOptions options;
  std::vector<std::string> folders;
  bool optionsEnded = false;
  for (const std::string& arg : ProgramArguments(argc, argv)) {
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      folders.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--no-backups") {
      options.keepBackups = false;
    } else if (arg == "--copy-missing") {
      options.copyMissing = true;
    } else if (arg == "--dry-run") {
      options.dryRun = true;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return kFinished;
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

  TLineList lines;
  TProgressLine progress(StderrIsTerminal());
  std::string error;
  try {
    SyncFolders(folders[0], folders[1], lines, options, &progress);
  } catch (const EBackupCopyError& e) {
    // The message ends with the system's text for the number.
    error = "system error " + std::to_string(e.ErrorCode()) + ": " + e.what();
  } catch (const std::exception& e) {
    error = e.what();
  }
  progress.Erase();
  if (!error.empty()) std::fprintf(stderr, "korva-sync: %s\n", error.c_str());
  if (!lines.Print()) {
    std::fprintf(stderr, "korva-sync: cannot write the lines to stdout: %s\n",
                 std::strerror(errno));
    return kEndedEarly;
  }
  return error.empty() ? kFinished : kEndedEarly;
}
