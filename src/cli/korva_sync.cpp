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

#include "check_command.h"
#include "console.h"
#include "exit_status.h"
#include "printable_text.h"
#include "printed_lines.h"
#include "record_text.h"
#include "run/TRunCounts.h"
#include "run/TRunProgress.h"
#include "run/run_errors.h"
#include "run/run_folders.h"
#include "run/sync_many_folders.h"

namespace {

// Windows programs answer /? with their help, and no folder can be named so there.
#ifdef _WIN32
constexpr bool kSlashQuestionIsHelp = true;
#else
constexpr bool kSlashQuestionIsHelp = false;
#endif

// The manual page is made from this text and the version line (by help2man), which reads the
// indented option lines as options and "Exit status:" as a section of its own.
constexpr const char* kUsage =
    "Usage: korva-sync [--no-backups] [--copy-missing] [--both-ways] [-n|--dry-run [--list]] "
    "TARGET SOURCE [SOURCE...]\n"
    "  or:  korva-sync --check FOLDER\n"
    "Brings the history files of folder TARGET up to date from those of folder SOURCE.\n"
    "SOURCE is only read, unless --both-ways is given: then it is written too, with\n"
    "backups of its own. With --check, tells what the history files of FOLDER hold\n"
    "instead, and changes nothing.\n"
    "With several SOURCEs, each TARGET file gets the records of every SOURCE's file of\n"
    "its name in one run (merged in the order given), and with --both-ways every folder\n"
    "ends with the same bytes: korva-sync --both-ways home work laptop\n"
    "\n"
    "  --no-backups    delete each target file's backup (NAME.bak) after its merge\n"
    "  --copy-missing  copy into TARGET the history files only SOURCE has\n"
    "  --both-ways     bring SOURCE up to date from TARGET too: each pair of files ends\n"
    "                  byte for byte equal, and with --copy-missing the files only\n"
    "                  TARGET has are copied into SOURCE; SOURCE gets backups as TARGET\n"
    "  -n, --dry-run   change nothing on disk; print the lines a real run would print\n"
    "  --list          with --dry-run: under each merged file's line, a line for each\n"
    "                  record the merge would add to TARGET: its time stamp, who and\n"
    "                  kind (or \"special record\"), its length and its first data bytes\n"
    "                  (printable ASCII as it is, other bytes as '.'), cut to the\n"
    "                  terminal's width, or to 80 characters when stdout is no terminal\n"
    "  --check         check each history file of FOLDER, as described below\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Prints one line per file on stdout when the run ends: \"NAME files equal\",\n"
    "\"NAME ------- N events added\", \"NAME - copyed\", \"NAME - not merged: REASON\",\n"
    "\"NAME - not copied: REASON\", the bare NAME when SOURCE has no such file, or\n"
    "\"NAME - not reached\" when the run ended before it. With --both-ways a merged\n"
    "file's line ends \", M to the source\" (or \", not to the source: REASON\"), and a\n"
    "file copied the other way prints \"NAME - copyed to the source\".\n"
    "A NAME holding a control character or a double quote is printed in double quotes\n"
    "with C escapes (\\n, \\t, \\\", \\\\, \\ooo), as git prints such paths; a REASON has\n"
    "its control characters escaped in the same way. Errors and notices go to stderr,\n"
    "which a run ends with its counts, \"korva-sync: M merged, E equal, C copied,\n"
    "L left alone, N not reached\", and a dry run with \"korva-sync: dry run: nothing\n"
    "was changed\".\n"
    "\n"
    "With --check, each history file's line is printed as soon as it is read:\n"
    "\"NAME - E events, S special records, FIRST to LAST\", FIRST and LAST being the\n"
    "first and last time stamps: days since 30 December 1899, with the date and\n"
    "time (UTC) where that is from 1980 to 2099. When something is wrong, \" - wrong: \"\n"
    "follows, and what: stray bytes, which belong to no record and which a merge\n"
    "drops (how many and where); a record cut off by the end of the file, or whose\n"
    "info_length points outside it, which a merge drops; a record that runs past the\n"
    "end of the file, on which a merge fails; time stamps that are not numbers, or\n"
    "that go backwards (how many). A file that cannot be read prints\n"
    "\"NAME - not checked: REASON\". A summary line ends the list.\n"
    "\n"
    "Exit status:\n"
    "  0  every file was processed; with --check, nothing is wrong with any file\n"
    "  1  the run ended early (the error on stderr, the lines so far on stdout);\n"
    "     an interrupt (Ctrl-C) or SIGTERM ends it so, after the file at hand\n"
    "  2  a usage error, or a TARGET, SOURCE or FOLDER that does not exist or is not a\n"
    "     folder; nothing was done\n"
    "  3  the run finished but left some names alone (a \"not merged\" or \"not copied\"\n"
    "     line); with --check, something is wrong with some file, or one could not be\n"
    "     read\n";

// Keeps one line on the terminal up to date (TRunProgress: the share of the files done, the
// bytes compared and written, their rate, the time left, the name at hand). Redrawn at most ten
// times a second, so a run over many small files is not slowed by it. Drawn only when `shown`; the
// run's notices go to stderr either way, and each name's outcome to the printed lines and to
// the tally of the run's last line.
class TProgressLine final : public TSyncObserver {
 public:
  TProgressLine(bool shown, TPrintedLines& lines, size_t listWidth)
      : shown_(shown), lines_(lines), listWidth_(listWidth) {}
  void FilesDone(int done, int total) override {
    progress_.FilesDone(done, total);
    tally_.NamesToDo(total);
    Draw(progress_.Finished());
  }
  void NameBegun(const std::string& name) override {
    progress_.NameBegun(name);
    Draw(false);
  }
  void BytesWritten(int64_t bytes) override {
    progress_.BytesWritten(bytes);
    Draw(false);
  }
  void BytesCompared(int64_t bytes) override {
    progress_.BytesCompared(bytes);
    Draw(false);
  }
  void NameDone(int line, const TNameOutcome& outcome) override {
    lines_.Record(line, outcome);
    tally_.Count(line, outcome);
  }
  void RecordToAdd(int line, const TRecordSeen& record) override {
    lines_.RecordAdded(line, AddedRecordLine(record, listWidth_));
  }
  void Notice(const std::string& message) override {
    Erase();
    WriteToStderr("korva-sync: " + message + "\n");
  }
  bool StopRequested() override { return StopAsked(); }
  // Clears the line, if one was drawn, so that whatever follows starts on a clean line.
  void Erase() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }
  // The run's names by their outcomes, once it has ended.
  TRunCounts Counts() const { return tally_.Counts(lines_.Count()); }

 private:
  void Draw(bool now) {
    if (!shown_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && drawn_ && time - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = time;
    drawn_ = true;
    std::string line = progress_.Text(time);
    if (!progress_.Name().empty() && !progress_.Finished()) {
      line += ": " + QuotedName(progress_.Name());
    }
    // Cut to the terminal's width, so that it stays one line the next draw can replace.
    const size_t width = TerminalWidth();
    if (width > 1 && line.size() > width - 1) line.resize(width - 1);
    WriteToStderr("\r\033[K" + line);
  }

  const bool shown_;
  TPrintedLines& lines_;
  const size_t listWidth_;  // of the lines of records to add
  TRunProgress progress_;
  TRunTally tally_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_;
};

int UsageError(const std::string& message) {
  WriteToStderr("korva-sync: " + message + "\n");
  std::fputs("Try 'korva-sync --help' for more information.\n", stderr);
  return kUsageError;
}

// Writes the lines to stdout, each as printable text. False when stdout could not take them
// (a full disk, a closed pipe), which a script must be told.
bool PrintLines(const TPrintedLines& lines) {
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) {
    text += lines.Printable(i) + '\n';
    for (const std::string& added : lines.AddedUnder(i)) text += added + '\n';
  }
  return WriteToStdout(text);
}

// The message for a folder problem, as korva-sync names the folders.
std::string Describe(const TFolderProblem& problem, const std::vector<std::string>& folders) {
  if (problem.which == TFolderProblem::TWhich::kBoth) return "TARGET and SOURCE " + problem.why;
  const bool target = problem.which == TFolderProblem::TWhich::kTarget;
  return std::string(target ? "TARGET" : "SOURCE") + " '" + folders[target ? 0 : 1] + "' " +
         problem.why;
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
  bool check = false;
  bool optionsEnded = false;
  for (const std::string& arg : ProgramArguments(argc, argv)) {
    const bool help = arg == "--help" || arg == "-h" || (kSlashQuestionIsHelp && arg == "/?");
    if (!optionsEnded && help) {
      std::fputs(kUsage, stdout);
      return kFinished;
    } else if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (const std::string hint = QuotingHint(arg); !hint.empty()) return UsageError(hint);
      folders.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--no-backups") {
      options.keepBackups = false;
    } else if (arg == "--copy-missing") {
      options.copyMissing = true;
    } else if (arg == "--dry-run" || arg == "-n") {
      options.dryRun = true;
    } else if (arg == "--both-ways") {
      options.bothWays = true;
    } else if (arg == "--list") {
      options.listAdded = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--version") {
      std::printf("korva-sync %s\n", KORVA_VERSION);
      return kFinished;
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (check) {
    if (!options.keepBackups || options.copyMissing || options.bothWays || options.dryRun ||
        options.listAdded) {
      return UsageError("--check takes no other option");
    }
    if (folders.size() != 1) return UsageError("--check takes one FOLDER");
    return CheckCommand(folders[0]);
  }
  if (options.listAdded && !options.dryRun) return UsageError("--list needs --dry-run");
  if (folders.size() < 2) return UsageError("TARGET and SOURCE are needed");
  // An unset variable in a script would otherwise make the run work on the current folder.
  for (size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].empty())
      return UsageError(std::string(i == 0 ? "TARGET" : "SOURCE") + " is empty");
  }
  // A mistyped path would otherwise look like a run with nothing to do.
  for (size_t i = 1; i < folders.size(); ++i) {
    if (const TFolderProblem problem = CheckRunFolders(folders[0], folders[i]);
        problem.which != TFolderProblem::TWhich::kNone) {
      WriteToStderr("korva-sync: " + Describe(problem, {folders[0], folders[i]}) + "\n");
      return kUsageError;
    }
    // Two sources of one folder would merge it with itself.
    for (size_t j = 1; j < i; ++j) {
      if (CheckRunFolders(folders[j], folders[i]).which == TFolderProblem::TWhich::kBoth) {
        WriteToStderr("korva-sync: SOURCE '" + folders[j] + "' and SOURCE '" + folders[i] +
                      "' are the same folder\n");
        return kUsageError;
      }
    }
  }

  TPrintedLines lines;
  // A terminal's lines are as wide as it tells; others get a fixed width, the same each time.
  const int columns = StdoutColumns();
  TProgressLine progress(StderrIsTerminal(), lines,
                         columns > 0 ? static_cast<size_t>(columns) : 80);
  CatchStopRequests();
  std::string error;
  try {
    SyncManyFolders(folders[0], {folders.begin() + 1, folders.end()}, lines, options, &progress);
  } catch (const EBackupCopyError& e) {
    // The message ends with the system's text for the number.
    error = "system error " + std::to_string(e.ErrorCode()) + ": " + e.what();
  } catch (const EMergeError& e) {
    error = FailureOf(e);
  } catch (const ERunStopped&) {
    error = "interrupted: the files done are finished, and those not reached are as they were";
  } catch (const std::exception& e) {
    error = e.what();
  }
  progress.Erase();
  if (!error.empty()) WriteToStderr("korva-sync: " + error + "\n");
  const bool printed = PrintLines(lines);
  if (!printed) {
    WriteToStderr("korva-sync: cannot write the lines to stdout: " +
                  std::string(std::strerror(errno)) + "\n");
  }
  // The run in one line, below its lines on a terminal, as the window's title tells it.
  WriteToStderr("korva-sync: " + CountsText(progress.Counts()) + "\n");
  // A dry run's lines are a real run's, word for word.
  if (options.dryRun) WriteToStderr("korva-sync: dry run: nothing was changed\n");
  if (!printed || !error.empty()) return kEndedEarly;
  return lines.AnyLeftAlone() ? kLeftNamesAlone : kFinished;
}
