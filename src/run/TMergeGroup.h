#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "TLogLines.h"
#include "files/file_services.h"
#include "stream/TFileStream.h"
#include "sync_folders.h"

// The first phase's names, finished in their order. A differing target is rewritten only once
// its old content's copy is on disk under the marker's name, and that name durable, which takes
// a flush of the folder that costs about as much as a file's. So the old contents of a group of
// names are copied one after the other while the disk writes them out, then each waited for and
// named, one flush makes all the names durable, and then the targets are rewritten.
// Each name's line, and the observer's count, follow in the names' order as if each name were
// finished in turn: on a failure, the names before it are finished and none after it.
class TMergeGroup {
 public:
  // `lines` holds the `listed` names, each line at the name's index.
  TMergeGroup(TLogLines& lines, int listed, const TSyncOptions& options, TSyncObserver& observer);

  // The name at line `index` is finished with `line`.
  void Add(int index, std::string line);
  // The target's old content, on its way to the marker's name (StartOldContentCopy), takes
  // that name with the others', and `source`, held since before, is merged into the target once
  // the names are durable. `bytes`: the old content's.
  void AddMerge(int index, const std::string& name, std::string targetPath,
                std::unique_ptr<TFileStream> source, file_services::TCopyUnderWay oldContent,
                int64_t bytes);
  // True when the group should be finished before another name is added.
  bool Full() const;
  // Makes the old contents' names durable, rewrites the targets and puts every line, in order.
  // Throws what the first failing name throws; the group is empty afterwards, and no marker
  // it made is left for a target it did not open for writing.
  void Finish();

 private:
  struct TName {
    int index;
    std::string line;  // for a merge, its name until the merge is done
    std::string targetPath;
    std::unique_ptr<TFileStream> source;  // a merge's
    file_services::TCopyUnderWay oldContent;
  };
  // Gives the old contents their marker's names, in the names' order, up to the first that
  // fails: the names from it on are dropped (their copies removed), and its failure returned.
  std::exception_ptr NameOldContents();
  // Removes the markers of the merges from the `first`-th name on, and empties the group.
  void Abandon(size_t first);

  TLogLines& lines_;
  const int listed_;
  const TSyncOptions& options_;
  TSyncObserver& observer_;
  std::vector<TName> names_;
  size_t merges_ = 0;
  int64_t bytes_ = 0;
  std::chrono::steady_clock::time_point firstMergeAdded_;
  int done_ = 0;
};
