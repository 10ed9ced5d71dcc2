#include "TMergeGroup.h"

#include <chrono>
#include <exception>
#include <utility>

#include "sync_helpers.h"
#include "target_rewrite.h"

namespace {

// A group stays small: a run stopped while it waits leaves, besides the marker of the target
// it was writing, the markers of targets not yet written, which the next run restores from.
// Large files gain too from being written out together (the disk writes one copy while the
// next is made), so the bytes allow a few files of tens of MiB.
constexpr size_t kMergesAtMost = 32;
constexpr int64_t kBytesAtMost = int64_t{64} << 20;
// Nor do the lines wait long: the window shows them as they come, and where files are slow
// to copy (a USB stick, a network folder) a full group would hold them back for seconds.
constexpr size_t kNamesAtMost = 256;
constexpr std::chrono::milliseconds kWaitAtMost(250);

}  // namespace

TMergeGroup::TMergeGroup(TLogLines& lines, int listed, const TSyncOptions& options,
                         TSyncObserver& observer)
    : lines_(lines), listed_(listed), options_(options), observer_(observer) {}

void TMergeGroup::Add(int index, std::string line) {
  // With no merge waiting, nothing holds the line back.
  if (merges_ == 0) {
    lines_.Put(index, line);
    observer_.FilesDone(++done_, listed_);
    return;
  }
  names_.push_back({index, std::move(line), {}, nullptr, {}});
}

void TMergeGroup::AddMerge(int index, const std::string& name, std::string targetPath,
                           std::unique_ptr<TFileStream> source,
                           file_services::TCopyUnderWay oldContent, int64_t bytes) {
  names_.push_back({index, name, std::move(targetPath), std::move(source), std::move(oldContent)});
  if (merges_ == 0) firstMergeAdded_ = std::chrono::steady_clock::now();
  ++merges_;
  bytes_ += bytes;
}

bool TMergeGroup::Full() const {
  return merges_ >= kMergesAtMost || bytes_ >= kBytesAtMost || names_.size() >= kNamesAtMost ||
         (merges_ > 0 && std::chrono::steady_clock::now() - firstMergeAdded_ >= kWaitAtMost);
}

std::exception_ptr TMergeGroup::NameOldContents() {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (!names_[i].source) continue;
    try {
      FinishOldContentCopy(names_[i].oldContent, names_[i].targetPath);
    } catch (...) {
      // As if this name had failed in its turn: nothing of it, nor of any name after it, is
      // done, and the copies made for those are dropped with them.
      std::exception_ptr failure = std::current_exception();
      names_.resize(i);
      return failure;
    }
  }
  return nullptr;
}

void TMergeGroup::Finish() {
  const std::exception_ptr namingFailed = NameOldContents();
  size_t next = 0;
  try {
    bool flushed = false;
    for (; next < names_.size(); ++next) {
      TName& name = names_[next];
      if (name.source) {
        // All targets lie in one folder: one flush makes every old content's name durable.
        if (!flushed) MakeOldContentNamesDurable(name.targetPath);
        flushed = true;
        const int32_t added = MergeIntoTarget(name.targetPath, *name.source, options_, observer_);
        name.source.reset();  // its old content has left the marker's name
        name.line = EventsAddedLine(name.line, added);
      }
      lines_.Put(name.index, name.line);
      observer_.FilesDone(++done_, listed_);
    }
  } catch (const EMergeError&) {
    // The failed merge has put its target back and kept its old content as the backup.
    Abandon(next + 1);
    throw;
  } catch (...) {
    // Nothing was written to the target where the failure came.
    Abandon(next);
    throw;
  }
  Abandon(names_.size());
  if (namingFailed) std::rethrow_exception(namingFailed);
}

void TMergeGroup::Abandon(size_t first) {
  for (size_t i = first; i < names_.size(); ++i) {
    if (names_[i].source) RemoveOldContent(names_[i].targetPath, observer_);
  }
  names_.clear();
  merges_ = 0;
  bytes_ = 0;
}
