#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "TLogLines.h"

// The options of a run, as the front end's check boxes hold them.
struct TSyncOptions {
  bool keepBackups = true;   // keep each target file's backup after its merge
  bool copyMissing = false;  // copy the history files only the source folder has
  // Write nothing: no backup, no rewrite, no copy. The merges run into a stream that only
  // counts, and the lines are those a real run would write.
  bool dryRun = false;
};

// What a front end may watch while a run goes on, besides its lines. The run calls it on its
// own thread; the default does nothing.
class TSyncObserver {
 public:
  virtual ~TSyncObserver() = default;
  // `done` names of the `listed` ones are finished. `listed` counts the target's history files
  // and, once the copy phase starts, the names it copies.
  virtual void FilesDone(int /*done*/, int /*listed*/) {}
  // The merges have written `bytes` more bytes; told about every MiB and at each file's end.
  virtual void BytesMerged(int64_t /*bytes*/) {}
  // Something the user should know that no line tells, such as a target put back from its
  // backup after a failed merge. The run's error report says it too.
  virtual void Notice(const std::string& /*message*/) {}
};

// The copy of a target file to its backup failed: the run has ended at once. The front end
// shows the system's error number.
class EBackupCopyError : public std::runtime_error {
 public:
  EBackupCopyError(const std::string& message, int errorCode)
      : std::runtime_error(message), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// A failure after a target file was opened for writing (a read or write error in the merge, a
// record running past the end of its file, the cut or the flush). The run has put the target
// back from its backup, which stays on disk; the message names both files and says whether the
// target was restored. Thrown with the failure itself nested (std::rethrow_if_nested).
class EMergeError : public std::runtime_error {
 public:
  EMergeError(const std::string& message, bool restored)
      : std::runtime_error(message), restored_(restored) {}
  bool Restored() const { return restored_; }

 private:
  bool restored_;
};

// One run: brings every history file of the target folder up to date from the file of the
// same name in the source folder and reports one line per file in `lines`.
// While a target is rewritten, its old content waits beside it as NAME.merging, which is also
// the mark of a merge in progress; a run that finds one left by a run that stopped first
// restores NAME from it (a notice says so) and then processes the name as usual. A marker that
// cannot be trusted makes the name's line NAME + " - not merged: " + the reason, and the name
// is left alone. It keeps nothing between runs; `observer`, when given, must live until the
// run returns.
// Any other failure (an open, read or write error) ends the run with its exception; the lines
// keep what they held then, and the run's files are closed.
void SyncFolders(const std::string& target, const std::string& source, TLogLines& lines,
                 const TSyncOptions& options, TSyncObserver* observer = nullptr);
