#pragma once

#include <stdexcept>
#include <string>

#include "TLogLines.h"

// The two options of a run, as the front end's check boxes hold them.
struct TSyncOptions {
  bool keepBackups = true;   // keep each target file's backup after its merge
  bool copyMissing = false;  // copy the history files only the source folder has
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

// One run: brings every history file of the target folder up to date from the file of the
// same name in the source folder and reports one line per file in `lines`.
// Any other failure (an open, read or write error) ends the run with its exception.
void SyncFolders(const std::string& target, const std::string& source, TLogLines& lines,
                 const TSyncOptions& options);
