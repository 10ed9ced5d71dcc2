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
#include "TRewrite.h"
#include "TRunContext.h"
#include "engine/h_tr2.h"
#include "stream/TFileStream.h"

// The first phase's names, finished in their order, with the rewrites of a group of them made
// together. A file is rewritten only once its saved copy is on disk under its name, and that
// name is durable. Each of these flushes costs about as much as writing a small file. So the
// group does each step for all its files before the next one, and the disk writes one file out
// while the next is written:
// 1. the old contents are copied (as names are added), each copy's writing out started;
// 2. each file is checked to be the file it was when copied, and held; each copy is waited for
//    and given its saved copy's name; one flush of each folder makes the names durable;
// 3. each name's merge is written, to its target and in a both-ways run to its source too,
//    each file's writing out started;
// 4. each file is waited for, its saved copy set aside, and the name's line put.
// Lines and the observer's counts come in the names' order, as if each name were finished in
// turn. On a failure the names before it are finished, and none after it. A name whose rewrite
// was already under way is finished too.
class TMergeGroup {
 public:
  // `lines` holds the listed names, each line at the name's index; the run has `total` names.
  TMergeGroup(TRunContext& run, TLogLines& lines, int total);

  // The name at line `index` is finished with `outcome`.
  void Add(int index, TNameOutcome outcome);

  // What a name to merge brings to the group. The source file is held since before any copy
  // was made. Each rewrite has its old content on its way to its saved copy. The target is
  // rewritten unless its merge would change nothing; the source, in a both-ways run, unless
  // `sourceLeftAlone` says why not. There is at least one rewrite.
  struct TMerge {
    int index;
    std::string name;
    std::unique_ptr<TFileStream> source;
    std::unique_ptr<TRewrite> targetRewrite;
    std::unique_ptr<TRewrite> sourceRewrite;
    std::string sourceLeftAlone;
    // Where the merge's output first differs from the target's old content, and the two files
    // as that was found.
    TMergeStart start;
    TFileState targetRead;
    TFileState sourceRead;
  };
  void AddMerge(TMerge merge);

  // True when the group should be finished before another name is added.
  bool Full() const;
  // Whether a merge of the group rewrites the file `identity`, or reads it as its source.
  bool Rewrites(const TFileIdentity& identity) const;
  bool Reads(const TFileIdentity& identity) const;

  // Finishes every name of the group. Throws what the first failing name throws, or
  // ERunStopped when the observer asked the run to stop; no saved copy it made is then left
  // beside a file it did not write. The group is empty afterwards.
  void Finish();
  // Makes durable the names the group has set aside since each folder's last flush, so that
  // a power cut after the run's end finds no saved copy of it. Throws EWriteError.
  void MakeEndDurable();
  // A name's saved copy in the target folder, or the source's, was removed or renamed before
  // the name's merge (the recovery of an interrupted one): the folder is flushed at the end.
  void SavedCopySetAside(bool inTarget) { (inTarget ? targetUnflushed_ : sourceUnflushed_) = true; }

 private:
  enum class TStage {
    kDone,     // the outcome is known: only the line is left to put
    kCopying,  // the old contents are on their way to their saved copies' names
    kNamed,    // the saved copies have their names; the files are held for writing
    kWritten,  // the files are rewritten, their writing out under way
    kFailed,   // the run's failure: the line is not put
    kDropped,  // not reached: what was made for it is taken away, and the line is not put
  };
  struct TName {
    TName(int lineIndex, TNameOutcome nameOutcome)
        : index(lineIndex), outcome(std::move(nameOutcome)) {}
    int index;
    TNameOutcome outcome;
    TStage stage = TStage::kDone;
    // kFailed: its rewrite failed and its outcome says so; its line is put all the same.
    bool failureTold = false;
    std::unique_ptr<TFileStream> source;
    std::unique_ptr<TRewrite> target;
    std::unique_ptr<TRewrite> sourceSide;
    TMergeStart start;
    TFileState targetRead;
    TFileState sourceRead;
  };

  // Steps 2 to 4 for one name, each returning the failure that ends the run, if any.
  std::exception_ptr CheckAndName(TName& name);
  std::exception_ptr Rewrite(TName& name);
  std::exception_ptr FinishRewrite(TName& name);
  // The source file is not written after all, for `reason`; the target is merged on its own.
  void LeaveSourceAlone(TName& name, const std::string& reason);
  // The name is left alone with `reason`, nothing of it written.
  void LeaveAlone(TName& name, const std::string& reason);
  // Takes away what was made for the name, which is not reached.
  void Drop(TName& name);
  // Takes away a rewrite that did not write its file, in the target folder or the source's.
  void TakeAway(std::unique_ptr<TRewrite>& rewrite, bool inTarget);
  // Puts back the files of a failed rewrite and returns the run's failure for it.
  std::exception_ptr PutBack(TName& name, const std::exception& failure);
  // Puts the name's line, and tells the observer.
  void Put(const TName& name);
  void Clear();
  // The first failure of a folder's flush: the saved copies named in it are taken away.
  std::exception_ptr MakeNamesDurable();

  TRunContext& run_;
  TLogLines& lines_;
  const int total_;
  std::vector<TName> names_;
  size_t merges_ = 0;
  int64_t bytes_ = 0;
  std::chrono::steady_clock::time_point firstMergeAdded_;
  int done_ = 0;
  // A name in the target or source folder was set aside or removed since its last flush.
  bool targetUnflushed_ = false;
  bool sourceUnflushed_ = false;
};
