#pragma once

#include <map>
#include <string>
#include <vector>

#include "TSyncObserver.h"
#include "TSyncOptions.h"
#include "platform/file_state.h"

// What every step of one run needs to know: the two folders, the options and the observer.
class TRunContext {
 public:
  // `target` and `source` are folder prefixes (AddTrailingBackslash); `sourceFiles`, the
  // source folder's history files as listed.
  TRunContext(std::string target, std::string source, const TSyncOptions& options,
              TSyncObserver& observer, std::vector<std::string> sourceFiles);

  const std::string target;
  const std::string source;
  const TSyncOptions& options;
  TSyncObserver& observer;

  // Which of the source folder's history files is the file `identity` (a hard link between
  // the folders). The source's files are looked at the first time it is asked, which only a
  // target file with more than one name makes the run do.
  struct TSourceMatch {
    std::string name;  // the source file's name; empty when none is that file
    int error = 0;     // the system's error number when a source file could not be looked at
  };
  TSourceMatch SourceFileThatIs(const TFileIdentity& identity);

 private:
  const std::vector<std::string> sourceFiles_;
  bool looked_ = false;
  std::map<std::pair<uint64_t, uint64_t>, std::string> sourceIdentities_;
  int lookError_ = 0;
};
