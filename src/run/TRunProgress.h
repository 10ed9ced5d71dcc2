#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// How far a run has come, as the front ends show it: the command line on its progress line,
// the windows in their title. It is fed the observer's reports (TSyncObserver) and tells them
// back in words; it is not thread-safe, so a window feeds it from one thread.
class TRunProgress {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TRunProgress(TClock::time_point start = TClock::now()) : start_(start) {}

  void FilesDone(int done, int total) {
    done_ = done;
    total_ = total;
  }
  void NameBegun(const std::string& name) { name_ = name; }
  void BytesWritten(int64_t bytes) { bytes_ += bytes; }
  void BytesCompared(int64_t bytes) { bytes_ += bytes; }

  // For example "37% 120 of 321 files, 45.2 MiB at 80.1 MiB/s, about 12 s left". It gives the
  // share of the names done, the bytes compared and written, and their rate. Once there is a pace
  // to go by, it also gives the time left at that pace.
  std::string Text(TClock::time_point now = TClock::now()) const;
  // The name at hand, for the front end to print as it prints names.
  const std::string& Name() const { return name_; }
  int Done() const { return done_; }
  int Total() const { return total_; }
  bool Finished() const { return total_ > 0 && done_ >= total_; }

 private:
  TClock::time_point start_;
  int done_ = 0;
  int total_ = 0;
  int64_t bytes_ = 0;
  std::string name_;
};
