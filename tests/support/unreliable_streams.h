#pragma once

// Streams for tests that misbehave as a file may: plain reads that come up short before the
// end, and bytes the size promises but the reads cannot give.

#include <algorithm>
#include <vector>

#include "stream/TMemoryStream.h"

namespace testing_streams {

using Bytes = std::vector<unsigned char>;

// A stream over bytes in memory whose plain reads a test shapes; all else is the memory
// stream's.
class ShapedReadsStream : public TStream {
 public:
  explicit ShapedReadsStream(const Bytes& bytes) : inner_(bytes) {}
  int64_t Size() override { return inner_.Size(); }
  int64_t Position() const override { return inner_.Position(); }
  void SetPosition(int64_t position) override { inner_.SetPosition(position); }
  void WriteBuffer(const void* buffer, size_t count) override { inner_.WriteBuffer(buffer, count); }

 protected:
  TMemoryStream inner_;
};

// A stream whose plain reads hand out at most three bytes at a time, as a plain read may
// anywhere but at the end.
class TrickleStream final : public ShapedReadsStream {
 public:
  using ShapedReadsStream::ShapedReadsStream;
  size_t Read(void* buffer, size_t count) override {
    return inner_.Read(buffer, std::min<size_t>(count, 3));
  }
  std::string Name() const override { return "trickle"; }
};

// A stream that cannot give its bytes from `bad` on, although its size says it has them: its
// reads there fail with EReadError (a disk error), or return nothing (a file cut since its size
// was taken). A plain read that reaches `bad` hands out the bytes before it, as a short read.
class DamagedStream final : public ShapedReadsStream {
 public:
  enum class Damage { kReadFails, kEndsEarly };
  DamagedStream(const Bytes& bytes, int64_t bad, Damage damage)
      : ShapedReadsStream(bytes), bad_(bad), damage_(damage) {}
  size_t Read(void* buffer, size_t count) override {
    const int64_t here = inner_.Position();
    if (here < bad_) {
      return inner_.Read(
          buffer, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), bad_ - here)));
    }
    if (damage_ == Damage::kReadFails) throw EReadError("Read error in \"damaged\": I/O error");
    return 0;
  }
  std::string Name() const override { return "damaged"; }

 private:
  int64_t bad_;
  Damage damage_;
};

}  // namespace testing_streams
