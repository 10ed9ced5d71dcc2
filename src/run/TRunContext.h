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
  // `target` and `source` are folder prefixes (AddTrailingBackslash); `targetFiles` and
  // `sourceFiles`, the folders' history files as listed.
  TRunContext(std::string target, std::string source, const TSyncOptions& options,
              TSyncObserver& observer, std::vector<std::string> targetFiles,
              std::vector<std::string> sourceFiles);

  const std::string target;
  const std::string source;
  const TSyncOptions& options;
  TSyncObserver& observer;

  // Which of a folder's history files is the file `identity` (a hard link between the
  // folders). A folder's files are looked at the first time it is asked, which only a file
  // with more than one name makes the run do.
  struct TFileMatch {
    std::string name;  // the file's name; empty when none is that file
    int error = 0;     // the system's error number when a file could not be looked at
  };
  TFileMatch SourceFileThatIs(const TFileIdentity& identity);
  TFileMatch TargetFileThatIs(const TFileIdentity& identity);
  // The same in the target folder, under another name than `name`.
  TFileMatch OtherTargetFileThatIs(const TFileIdentity& identity, const std::string& name);

 private:
  // One folder's history files, and which file each is once looked at.
  struct TFolderFiles {
    std::vector<std::string> names;
    bool looked = false;
    std::multimap<std::pair<uint64_t, uint64_t>, std::string> byIdentity;
    int lookError = 0;
  };
  static TFileMatch FileThatIs(const std::string& folder, TFolderFiles& files,
                               const TFileIdentity& identity, const std::string* except);

  TFolderFiles targetFiles_;
  TFolderFiles sourceFiles_;
};
