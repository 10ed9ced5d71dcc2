#include "TRunProgress.h"

#include <cstdio>

namespace {

// A count of seconds in the largest unit that reads well: "12 s", "4 min", "2 h".
std::string Duration(double seconds) {
  if (seconds < 100) return std::to_string(static_cast<int>(seconds + 0.5)) + " s";
  if (seconds < 100 * 60) return std::to_string(static_cast<int>(seconds / 60 + 0.5)) + " min";
  return std::to_string(static_cast<int>(seconds / 3600 + 0.5)) + " h";
}

}  // namespace

std::string TRunProgress::Text(TClock::time_point now) const {
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const int percent = total_ > 0 ? static_cast<int>(100.0 * done_ / total_) : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%d%% %d of %d files, %.1f MiB", percent, done_, total_,
                static_cast<double>(bytes_) / (1 << 20));
  std::string out = text;
  // A rate and a time left only once there is something to go by.
  if (elapsed >= 0.5) {
    std::snprintf(text, sizeof text, " at %.1f MiB/s", bytes_ / elapsed / (1 << 20));
    out += text;
    if (done_ > 0 && done_ < total_) {
      out += ", about " + Duration(elapsed * (total_ - done_) / done_) + " left";
    }
  }
  return out;
}
