#include "buffer_pool.h"

#include <vector>

namespace buffer_pool {
namespace {

// A run uses a few streams at once: the group's merge reads two files and writes one or two.
constexpr size_t kKept = 8;

thread_local std::vector<std::unique_ptr<unsigned char[]>> kept;

}  // namespace

std::unique_ptr<unsigned char[]> Take() {
  if (kept.empty()) return std::unique_ptr<unsigned char[]>(new unsigned char[kBufferSize]);
  std::unique_ptr<unsigned char[]> buffer = std::move(kept.back());
  kept.pop_back();
  return buffer;
}

void Give(std::unique_ptr<unsigned char[]> buffer) {
  if (buffer && kept.size() < kKept) kept.push_back(std::move(buffer));
}

}  // namespace buffer_pool
