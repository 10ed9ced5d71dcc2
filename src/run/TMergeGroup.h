#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TLogLines.h"
#include "stream/TFileStream.h"
#include "sync_folders.h"

// The first phase's names, finished in their order. A differing target is rewritten only once
// the name of its old content's copy is durable, and that takes a flush of the folder, which
// costs about as much as a file's. So the old contents of a group of names are copied one after
// the other, one flush makes all their names durable, and then their targets are rewritten.
// Each name's line, and the observer's count, follow in the names' order as if each name were
// finished in turn: on a failure, the names before it are finished and none after it.
class TMergeGroup {
 public:
  // `lines` holds the `listed` names, each line at the name's index.
  TMergeGroup(TLogLines& lines, int listed, const TSyncOptions& options, TSyncObserver& observer);

  // The name at line `index` is finished with `line`.
  void Add(int index, std::string line);
  // The target's old content is copied under the marker's name (CopyOldContent), and `source`,
  // held since before, is merged into it once the group is flushed. `bytes`: the old content's.
  void AddMerge(int index, const std::string& name, std::string targetPath,
                std::unique_ptr<TFileStream> source, int64_t bytes);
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
  };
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
