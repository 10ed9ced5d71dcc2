#pragma once

#include <string>

#include "TSyncObserver.h"
#include "TSyncOptions.h"

// Before a name is processed, a saved copy listed beside its target (NAME.merging) says that a
// run stopped while it rewrote the target, or just before. What the target holds then decides
// what is done:
// - the saved copy's bytes and nothing else: the rewrite never began, and the saved copy goes;
// - all of the saved copy's bytes and whole records after them: something added records since
//   the copy was saved (another program, or the rewrite itself, which only appended). The
//   target keeps them, and the saved copy becomes its backup, or goes;
// - the whole merge of the saved copy with the other side, then whole records or nothing: the
//   rewrite ended, and the target is kept as it is;
// - what the rewrite had written when it stopped, then whole records or nothing: the merge is
//   made again from the saved copy and the other side, which tells the two apart. The target
//   is put back from the saved copy, with the records written since after it;
// - anything else: its bytes are kept in NAME.unrecognised, and it is put back from the saved
//   copy. Where they cannot be kept, the name is left alone.
// Putting back writes the saved copy's bytes over the file's own, which needs no free space.
// Then the name is processed as usual. A notice tells of every target kept or put back.
struct TRecovery {
  // Why the name must be left alone, its target as it was; empty when it is to be processed.
  std::string notMerged;
  // Where a dry run reads what the target would hold once recovered: the saved copy when a
  // real run would put the target back from it, else the target itself.
  std::string oldContentPath;
};

// Which file of a name a merge rewrites: the target, or in a both-ways run the source too.
enum class TMergeSide { kTarget, kSource };

// Recovers the file at `path`, the target or in a both-ways run the source, whose name has the
// file at `otherPath` in the other folder (a dry run only tells what it would do). While
// another run holds either file or the saved copy (its merge may still go on), the name is
// left alone.
TRecovery RecoverInterruptedMerge(const std::string& path, const std::string& otherPath,
                                  TMergeSide side, const TSyncOptions& options,
                                  TSyncObserver& observer);

// Where an interrupted merge's target keeps bytes it held that no rule explains.
std::string UnrecognisedPathOf(const std::string& path);
