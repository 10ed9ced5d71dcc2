#include "TRunLocks.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "files/file_services.h"
#include "files/lock_file.h"
#include "run_errors.h"
#include "stream/stream_errors.h"

namespace {

namespace files = file_services;

// With an extension, so that it is never taken for a history file, and unlike the copies
// under way (".korva-" and six characters), which a run removes when no run holds them.
const std::string kLockName = ".korva.lock";
const std::string kFirstLine = "Korva run\n";
// More than a lock's text ever is.
constexpr size_t kLongestText = 4096;
// A run writes its lock's text right after it makes the file; a lock with no whole text
// after this long was left by a run stopped in between.
constexpr std::chrono::seconds kWhileMade(1);

// The texts of the locks the runs of this process hold now. A lock that names this process
// and is none of them was left by one of its runs that has ended.
std::mutex heldMutex;
std::multiset<std::string> heldTexts;

// What a lock file says.
struct TLockText {
  bool whole = false;  // it has every line (a run stopped while making it left less)
  std::string computer;
  long process = 0;
  std::string since;
};

std::string NowText() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

// The run's line makes each run's text its own, two runs of one process within a second
// included.
std::string TextOfThisRun() {
  static std::atomic<long> runs{0};
  return kFirstLine + "computer: " + files::ComputerName() +
         "\nprocess: " + std::to_string(files::ProcessId()) + "\nsince: " + NowText() +
         "\nrun: " + std::to_string(++runs) + "\n";
}

TLockText Parsed(const std::string& text) {
  TLockText lock;
  if (!text.starts_with(kFirstLine) || !text.ends_with('\n')) return lock;
  bool computer = false, process = false, since = false;
  for (size_t at = kFirstLine.size(); at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("computer: ")) {
      lock.computer = line.substr(10);
      computer = true;
    } else if (line.starts_with("process: ")) {
      const char* first = line.data() + 9;
      const char* last = line.data() + line.size();
      const auto [parsedTo, error] = std::from_chars(first, last, lock.process);
      process = error == std::errc() && parsedTo == last;
    } else if (line.starts_with("since: ")) {
      lock.since = line.substr(7);
      since = true;
    }
  }
  lock.whole = computer && process && since;
  return lock;
}

// The folder as the messages name it.
std::string FolderText(const std::string& folder) {
  return folder.empty() ? "." : folder;
}

// Whose run a lock is, for a notice.
std::string Whose(const TLockText& lock) {
  if (!lock.whole) return "which it left before saying whose it was";
  return "process " + std::to_string(lock.process) + " on this computer, since " + lock.since;
}

// Whether the run of a whole lock may still be going on: it is on another computer (whose
// processes cannot be looked at), or a process of this computer that is still there.
bool MayBeGoingOn(const TLockText& lock, const std::string& text) {
  const std::string here = files::ComputerName();
  if (here.empty() || lock.computer != here) return true;
  if (lock.process == files::ProcessId()) {
    const std::lock_guard<std::mutex> guard(heldMutex);
    return heldTexts.count(text) > 0;
  }
  return files::StateOfProcess(lock.process) != files::TProcessState::kGone;
}

// The text of the lock at `path`; none when nothing has that name (or it may not be read,
// where the run can read nothing else either).
std::optional<std::string> ReadLock(const std::string& path) {
  const files::TTextResult read = files::ReadSmallFile(path, kLongestText);
  if (read.error == 0) return read.text;
  if (files::SaysNothingThere(read.error) || files::SaysReadOnly(read.error)) return std::nullopt;
  throw EFolderNotLocked("Cannot read the lock file " + Quoted(path) + ": " +
                         files::SystemErrorText(read.error));
}

// The lock at `path`, when it is one a run left that is gone; none when nothing has that name
// now. Throws EFolderNotLocked when its run may still be going on.
std::optional<TLockText> GoneLock(const std::string& folder, const std::string& path) {
  std::optional<std::string> text = ReadLock(path);
  if (!text) return std::nullopt;
  TLockText lock = Parsed(*text);
  if (!lock.whole) {
    std::this_thread::sleep_for(kWhileMade);
    const std::optional<std::string> again = ReadLock(path);
    if (!again) return std::nullopt;
    if (*again == *text) return lock;
    text = again;
    lock = Parsed(*text);
    if (!lock.whole) {
      throw EFolderNotLocked("The folder " + Quoted(FolderText(folder)) +
                             " is in use by another run, whose lock file " + Quoted(path) +
                             " does not say yet whose it is");
    }
  }
  if (MayBeGoingOn(lock, *text)) {
    throw EFolderNotLocked("The folder " + Quoted(FolderText(folder)) +
                           " is in use by a run on computer " + Quoted(lock.computer) +
                           " (process " + std::to_string(lock.process) + ") since " + lock.since +
                           "; should that run be gone, remove " + Quoted(path));
  }
  return lock;
}

}  // namespace

TRunLocks::TRunLocks(const std::string& target, const std::string& source,
                     const TSyncOptions& options, TSyncObserver& observer)
    : observer_(observer), text_(TextOfThisRun()) {
  if (options.dryRun) {
    Look(target);
    Look(source);
    return;
  }
  Take(target);
  try {
    // A one-way run reads the source: another run may be writing it.
    if (options.bothWays) {
      Take(source);
    } else {
      Look(source);
    }
  } catch (...) {
    Release();
    throw;
  }
}

TRunLocks::~TRunLocks() {
  Release();
}

void TRunLocks::Take(const std::string& folder) {
  const std::string path = folder + kLockName;
  // (Each turn after the first follows a lock that went, or one taken over.)
  for (int turn = 0; turn < 3; ++turn) {
    const files::TResult made = files::CreateExclusive(path, text_);
    if (made) {
      const std::lock_guard<std::mutex> guard(heldMutex);
      heldTexts.insert(text_);
      held_.push_back(path);
      return;
    }
    if (made.Error() != files::kNameTakenError) {
      // Where no file can be made, the run can write nothing either.
      if (files::SaysReadOnly(made.Error()) || files::SaysNothingThere(made.Error())) return;
      throw EFolderNotLocked("Cannot make the lock file " + Quoted(path) + ": " +
                             files::SystemErrorText(made.Error()));
    }
    const std::optional<TLockText> gone = GoneLock(folder, path);
    if (!gone) continue;
    if (const files::TResult removed = files::RemoveFile(path);
        !removed && !files::SaysNothingThere(removed.Error())) {
      throw EFolderNotLocked("Cannot remove the lock file " + Quoted(path) +
                             " of a run that is gone: " + files::SystemErrorText(removed.Error()));
    }
    observer_.Notice("The lock file " + Quoted(path) + " of a run that is gone (" + Whose(*gone) +
                     ") was taken over.");
  }
  throw EFolderNotLocked("The folder " + Quoted(FolderText(folder)) +
                         " is in use by other runs, which keep making the lock file " +
                         Quoted(path));
}

void TRunLocks::Look(const std::string& folder) {
  const std::string path = folder + kLockName;
  if (const std::optional<TLockText> gone = GoneLock(folder, path)) {
    observer_.Notice("The lock file " + Quoted(path) + " is of a run that is gone (" +
                     Whose(*gone) + "); the next run that writes the folder removes it.");
  }
}

void TRunLocks::Release() noexcept {
  try {
    for (const std::string& path : held_) {
      {
        const std::lock_guard<std::mutex> guard(heldMutex);
        heldTexts.erase(heldTexts.find(text_));
      }
      // Only this run's own lock is removed: someone may have removed it meanwhile, and
      // another run made its own.
      const files::TTextResult read = files::ReadSmallFile(path, kLongestText);
      if (read.error != 0 && files::SaysNothingThere(read.error)) {
        observer_.Notice("The lock file " + Quoted(path) + " was gone at the run's end.");
        continue;
      }
      if (read.error != 0) {
        observer_.Notice("Cannot read the lock file " + Quoted(path) +
                         " at the run's end: " + files::SystemErrorText(read.error) +
                         "; the next run on this computer takes it over.");
        continue;
      }
      if (read.text != text_) {
        observer_.Notice("The lock file " + Quoted(path) +
                         " is another run's at this run's end, and stays.");
        continue;
      }
      if (const files::TResult removed = files::RemoveFile(path); !removed) {
        observer_.Notice("Cannot remove the lock file " + Quoted(path) + ": " +
                         files::SystemErrorText(removed.Error()) +
                         "; the next run on this computer takes it over.");
      }
    }
  } catch (...) {
    // (A notice that cannot be made takes nothing from the run.)
  }
  held_.clear();
}
