// What a copy under way and the whole copy are on every platform; starting, finishing and
// dropping a copy are each platform's own (posix/, windows/).

#include <utility>

#include "files/file_services.h"

namespace file_services {

TCopyUnderWay::~TCopyUnderWay() {
  Drop();
}

TCopyUnderWay::TCopyUnderWay(TCopyUnderWay&& other) noexcept
    : scratch_(std::move(other.scratch_)),
      to_(std::move(other.to_)),
      native_(other.native_),
      original_(other.original_) {
  other.scratch_.clear();
  other.native_ = -1;
}

TCopyUnderWay& TCopyUnderWay::operator=(TCopyUnderWay&& other) noexcept {
  if (this != &other) {
    Drop();
    scratch_ = std::move(other.scratch_);
    to_ = std::move(other.to_);
    native_ = other.native_;
    original_ = other.original_;
    other.scratch_.clear();
    other.native_ = -1;
  }
  return *this;
}

TResult CopyFileReplacing(const std::string& from, const std::string& to, int64_t* bytes) {
  TCopyUnderWay copy;
  if (const TResult started = StartCopy(from, to, copy); !started) return started;
  if (bytes != nullptr) *bytes = copy.Original().size;
  if (const TResult finished = FinishCopy(copy); !finished) return finished;
  return FlushFolderOf(to);
}

}  // namespace file_services
