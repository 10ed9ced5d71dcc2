#include "buffer_pool.h"

#include <mutex>
#include <vector>

namespace buffer_pool {
namespace {

// A run uses a few streams at once: the group's merge reads two files and writes one or two.
constexpr size_t kKept = 8;

// One pool for the process, behind a lock taken once per stream. Not one per thread: MinGW's
// runtime can run a thread_local's destructor after that thread's storage is gone, and the
// window's run thread crashed now and then as it ended.
std::mutex lock;
std::vector<std::unique_ptr<unsigned char[]>> kept;

}  // namespace

std::unique_ptr<unsigned char[]> Take() {
  const std::lock_guard<std::mutex> held(lock);
  if (kept.empty()) return std::unique_ptr<unsigned char[]>(new unsigned char[kBufferSize]);
  std::unique_ptr<unsigned char[]> buffer = std::move(kept.back());
  kept.pop_back();
  return buffer;
}

void Give(std::unique_ptr<unsigned char[]> buffer) {
  const std::lock_guard<std::mutex> held(lock);
  if (buffer && kept.size() < kKept) kept.push_back(std::move(buffer));
}

}  // namespace buffer_pool
