#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TLogLines.h"
#include "TNameOutcome.h"
#include "TRunContext.h"
#include "files/file_services.h"
#include "stream/TFileStream.h"

// The first phase's names, finished in their order, with the rewrites of a group of them made
// together. A target is rewritten only once its saved copy is on disk under its name, and that
// name durable: a flush of the folder that costs about as much as a file's, and the flushes of
// the copies and of the targets each cost as much again. So the group does each step for all
// its targets before the next, and lets the disk write one file out while the next is written:
// 1. the old contents are copied (as names are added), each copy's writing out started;
// 2. each target is checked to be the file it was when copied, and held; each copy is waited
//    for and given its saved copy's name; one flush of the folder makes the names durable;
// 3. the targets are rewritten, each one's writing out started;
// 4. each target is waited for, its saved copy set aside, and its line put.
// Lines, and the observer's counts, come in the names' order as if each name were finished in
// turn: on a failure, the names before it are finished and none after it, and a name whose
// rewrite was under way is finished too.
class TMergeGroup {
 public:
  // `lines` holds the `listed` names, each line at the name's index.
  TMergeGroup(TRunContext& run, TLogLines& lines, int listed);

  // The name at line `index` is finished with `outcome`.
  void Add(int index, TNameOutcome outcome);
  // The name at line `index` is to be merged: `source` is held since before its target was
  // copied on its way to the saved copy (`copy`, from StartSavedCopy). `olderBackup`: the
  // listing showed a backup of an earlier run beside the target.
  void AddMerge(int index, const std::string& name, std::unique_ptr<TFileStream> source,
                file_services::TCopyUnderWay copy, bool olderBackup);
  // True when the group should be finished before another name is added.
  bool Full() const;
  // Whether a merge of the group rewrites the file `identity`, or reads it as its source.
  bool Rewrites(const TFileIdentity& identity) const;
  bool Reads(const TFileIdentity& identity) const;

  // Finishes every name of the group. Throws what the first failing name throws, or
  // ERunStopped when the observer asked the run to stop; no saved copy it made is then left
  // beside a target it did not write. The group is empty afterwards.
  void Finish();
  // Makes durable the names the group has set aside since the folder's last flush, so that a
  // power cut after the run's end finds no saved copy of it. Throws EWriteError.
  void MakeEndDurable();

 private:
  enum class TStage {
    kDone,     // the outcome is known: only the line is left to put
    kCopying,  // the target's copy is on its way to the saved copy's name
    kNamed,    // the saved copy has its name; the target is held for writing
    kWritten,  // the target is rewritten, its writing out under way
    kFailed,   // the run's failure: the line is not put
    kDropped,  // not reached: what was made for it is taken away, and the line is not put
  };
  struct TName {
    TName(int lineIndex, TNameOutcome nameOutcome)
        : index(lineIndex), outcome(std::move(nameOutcome)) {}
    int index;
    TNameOutcome outcome;
    TStage stage = TStage::kDone;
    std::string targetPath;
    std::unique_ptr<TFileStream> source;
    file_services::TCopyUnderWay copy;
    std::unique_ptr<TFileStream> target;  // held from its check until it is written
    TFileState checked;                   // the target when its saved copy took its name
    bool olderBackup = false;
  };

  // Steps 2 to 4 for one name, each returning the failure that ends the run, if any.
  std::exception_ptr CheckAndName(TName& name);
  std::exception_ptr Rewrite(TName& name);
  std::exception_ptr FinishRewrite(TName& name);
  // The name is left alone with `reason`: its copy and target released, its saved copy gone.
  void LeaveAlone(TName& name, const std::string& reason);
  // Takes away what was made for the name, which is not reached.
  void Drop(TName& name);
  // Puts the name's line, and tells the observer.
  void Put(const TName& name);
  void Clear();

  TRunContext& run_;
  TLogLines& lines_;
  const int listed_;
  std::vector<TName> names_;
  size_t merges_ = 0;
  int64_t bytes_ = 0;
  std::chrono::steady_clock::time_point firstMergeAdded_;
  int done_ = 0;
  // A name in the target folder was set aside or removed since the folder's last flush.
  bool unflushed_ = false;
  std::string anyTargetPath_;  // a path in the target folder, for its flush
};
