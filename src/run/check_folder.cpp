#include "check_folder.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "TStringList.h"
#include "check_text.h"
#include "engine/history_check.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"
#include "sync_helpers.h"

namespace {

// In one thread, walking a file's records took as long again as copying its bytes from the
// page cache. So the walk of one file runs beside the reading of the others. With four workers
// and the caller's thread, four large files are checked in less time than `cat` reads them.
constexpr unsigned kMostWorkers = 4;
// How far the workers may run ahead of the file being told: the lines waiting are a few
// hundred bytes each, whatever the number of files.
constexpr int kMostAhead = 64;

TFileCheck CheckFile(const std::string& folder, const std::string& name) {
  try {
    TFileStream file(folder + name, TFileMode::fmOpenRead);
    const THistoryCheck check = CheckHistory(file);
    return {name, CheckText(check), true, check.AnythingWrong()};
  } catch (const EFileInUse&) {
    return {name, " - not checked: in use by another program", false, false};
  } catch (const EStreamError& e) {
    return {name, std::string(" - not checked: ") + e.what(), false, false};
  }
}

// The files of one folder, checked by a few workers, each taking the next file not taken;
// their results are handed back in the listing's order.
class TCheckWorkers {
 public:
  TCheckWorkers(const std::string& folder, const TStringList& names)
      : folder_(folder), names_(names), done_(kMostAhead) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned count = std::min({kMostWorkers, cores, static_cast<unsigned>(names.Count())});
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
  }

  // Whatever ends the caller's loop (its own exception included), the workers stop after the
  // file at hand and are joined.
  ~TCheckWorkers() {
    {
      const std::lock_guard<std::mutex> held(lock_);
      stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  TCheckWorkers(const TCheckWorkers&) = delete;
  TCheckWorkers& operator=(const TCheckWorkers&) = delete;

  // The check of the next file in the listing's order, once it is done. Rethrows what a
  // worker could not report as a file's line.
  TFileCheck Next() {
    std::unique_lock<std::mutex> held(lock_);
    std::optional<TFileCheck>& slot = done_[static_cast<size_t>(told_ % kMostAhead)];
    // Rather than sleep until a worker is done with it, the caller's thread checks the next
    // file itself: with many small files it would otherwise sleep and wake for nearly each.
    while (!slot.has_value() && !failure_ && next_ < names_.Count() && next_ < told_ + kMostAhead) {
      const int index = next_++;
      held.unlock();
      TFileCheck file = CheckFile(folder_, names_.Get(index));
      held.lock();
      done_[static_cast<size_t>(index % kMostAhead)] = std::move(file);
    }
    ready_.wait(held, [&] { return slot.has_value() || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    TFileCheck file = std::move(*slot);
    slot.reset();
    ++told_;
    const bool waiting = workersWaiting_ > 0;
    held.unlock();
    if (waiting) room_.notify_one();  // a worker may take a file again
    return file;
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
      ++workersWaiting_;
      room_.wait(
          held, [&] { return stopping_ || next_ >= names_.Count() || next_ < told_ + kMostAhead; });
      --workersWaiting_;
      if (stopping_ || next_ >= names_.Count()) return;
      const int index = next_++;
      held.unlock();
      std::optional<TFileCheck> file;
      std::exception_ptr failure;
      try {
        file = CheckFile(folder_, names_.Get(index));
      } catch (...) {
        failure = std::current_exception();
      }
      held.lock();
      if (failure) {
        if (!failure_) failure_ = failure;
        stopping_ = true;
      } else {
        done_[static_cast<size_t>(index % kMostAhead)] = std::move(file);
      }
      // Only the file Next waits for wakes it: with many small files, waking it for every file
      // cost more system time than reading them.
      if (failure || index == told_) ready_.notify_one();
    }
  }

  const std::string& folder_;
  const TStringList& names_;  // only read while the workers run
  std::mutex lock_;
  std::condition_variable ready_;  // Next's file is done, or a worker failed
  std::condition_variable room_;   // a worker may take a file, or must stop
  // Guarded by lock_:
  std::vector<std::optional<TFileCheck>> done_;  // file i at i % kMostAhead until it is told
  int next_ = 0;                                 // the next file a worker takes
  int told_ = 0;                                 // files handed back by Next
  int workersWaiting_ = 0;                       // for room_
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;  // last: started once all above is set
};

}  // namespace

TFolderCheck CheckFolder(const std::string& folderText,
                         const std::function<void(const TFileCheck&)>& checked) {
  const std::string folder = AddTrailingBackslash(folderText);
  TStringList names;
  ListHistoryFiles(folder, names, nullptr);
  TFolderCheck totals;
  TCheckWorkers workers(folder, names);
  for (int i = 0; i < names.Count(); ++i) {
    const TFileCheck file = workers.Next();
    ++totals.files;
    if (!file.readToEnd) {
      ++totals.notChecked;
    } else if (file.anythingWrong) {
      ++totals.withSomethingWrong;
    }
    checked(file);
  }
  return totals;
}

std::string CheckSummaryText(const TFolderCheck& totals) {
  // The files with nothing wrong are what remains: 5 files, 1 with something wrong and 1 not
  // checked give 5 - 1 - 1 = 3.
  std::string text =
      std::to_string(totals.files) + (totals.files == 1 ? " history file: " : " history files: ") +
      std::to_string(totals.files - totals.withSomethingWrong - totals.notChecked) +
      " with nothing wrong, " + std::to_string(totals.withSomethingWrong) + " with something wrong";
  if (totals.notChecked > 0) text += ", " + std::to_string(totals.notChecked) + " not checked";
  return text;
}
