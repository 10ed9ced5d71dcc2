#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>

#include "TMemoryStream.h"
#include "h_tr2.h"
#include "history_builder.h"

using namespace testing_history;

namespace {

// The merge written the plain way, straight over the bytes of both files: a probe of every
// offset for a marker, every header field read where it stands, no buffers. The engine's
// merge must give the same bytes and the same count for any input, however it is built.
class ReferenceMerge {
 public:
  struct Result {
    Bytes output;
    int32_t added = 0;
    bool copyFailed = false;  // a record ran past the end of its file
  };

  static Result Run(const Bytes& a, const Bytes& b) {
    Input inA(a), inB(b);
    Result result;
    for (;;) {
      inA.ReadNextIfNeeded();
      inB.ReadNextIfNeeded();
      Record& ra = inA.rec;
      Record& rb = inB.rec;
      if (!ra.valid && !rb.valid) return result;
      auto take = [&result](Input& in) {
        if (!in.CopyTo(result.output)) result.copyFailed = true;
      };
      if (ra.valid && rb.valid) {
        if (ra.marker == -1 && rb.marker == -1) {
          if (ra.when >= rb.when) {
            if (ra.kind == rb.kind && ra.who == rb.who && ra.length == rb.length) {
              take(inA);
              inB.Advance();
            } else {
              take(inB);
              ++result.added;
            }
          } else {
            take(inA);
          }
        }
        if (ra.marker != -1) take(inA);
        if (rb.marker != -1) {
          take(inB);
          ++result.added;
        }
      } else {
        if (ra.valid) take(inA);
        if (rb.valid) {
          take(inB);
          ++result.added;
        }
      }
      if (result.copyFailed) return result;
    }
  }

 private:
  struct Record {
    bool valid = false;
    int32_t marker = 0;
    uint8_t kind = 0;
    int32_t who = 0;
    double when = 0;
    int64_t length = 0;
    int64_t position = 0;
  };

  struct Input {
    explicit Input(const Bytes& b) : bytes(b) {}
    const Bytes& bytes;
    int64_t position = 0;
    Record rec;
    bool needsNext = true;

    std::optional<uint32_t> U32(int64_t at) const {
      if (at < 0 || at + 4 > static_cast<int64_t>(bytes.size())) return std::nullopt;
      return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
             uint32_t{bytes[at + 3]} << 24;
    }

    int64_t Find(int64_t from) const {
      for (int64_t p = from; p + 4 <= static_cast<int64_t>(bytes.size()); ++p) {
        const int32_t v = static_cast<int32_t>(*U32(p));
        if (v == -1 || v == -2 || v == -3) return p;
      }
      return -1;
    }

    // False when the header is cut off by either end of the file.
    bool ReadHeader(int64_t at) {
      rec.marker = static_cast<int32_t>(*U32(at));
      if (rec.marker == -1) {
        if (at + 21 > static_cast<int64_t>(bytes.size())) return false;
        rec.kind = bytes[at + 4];
        rec.who = static_cast<int32_t>(*U32(at + 5));
        const uint64_t bits = uint64_t{*U32(at + 9)} | uint64_t{*U32(at + 13)} << 32;
        std::memcpy(&rec.when, &bits, sizeof bits);
        const int32_t n = static_cast<int32_t>(*U32(at + 17));
        const auto m = U32(at + 21 + n);
        if (!m) return false;
        rec.length = static_cast<int32_t>(25u + static_cast<uint32_t>(n) + *m);
      } else {
        const auto l = U32(at + 4);
        if (!l) return false;
        rec.length = static_cast<int32_t>(*l);
      }
      rec.position = at;
      return true;
    }

    void ReadNextIfNeeded() {
      if (!needsNext) return;
      needsNext = false;
      rec.valid = false;
      for (;;) {
        position = Find(position);
        if (position < 0 || !ReadHeader(position)) return;
        if (rec.length >= (rec.marker == -1 ? 25 : 8)) {
          rec.valid = true;
          return;
        }
        position += 1;  // shorter than its own header: stray bytes
      }
    }

    void Advance() {
      position += rec.length;
      needsNext = true;
    }

    bool CopyTo(Bytes& out) {
      const int64_t end = rec.position + rec.length;
      const bool whole = end <= static_cast<int64_t>(bytes.size());
      out.insert(out.end(), bytes.begin() + rec.position,
                 bytes.begin() + std::min<int64_t>(end, bytes.size()));
      Advance();
      return whole;
    }
  };
};

// Random history bytes, rich in what makes a merge go wrong: events with close and equal
// stamps and few kinds and senders (so duplicates are common), NaN stamps, specials, markers
// with lengths below their header size, stray marker-like bytes, and a cut-off end.
Bytes RandomHistory(std::mt19937& random) {
  Bytes out;
  const int pieces = random() % 12;
  for (int i = 0; i < pieces; ++i) {
    const int choice = random() % 20;
    if (choice < 12) {
      const double when = (random() % 16 == 0) ? std::nan("") : static_cast<double>(random() % 8);
      const std::string info(random() % 3, 'i');
      const std::string data(random() % (choice == 0 ? 3000 : 6), 'd');
      out = Cat({out, Event(random() % 2, random() % 3, when, info, data)});
    } else if (choice < 15) {
      out = Cat({out, Special(random() % 2 ? -2 : -3, std::string(random() % 5, 's'))});
    } else if (choice < 17) {
      const int32_t lengths[] = {0, -5, 3, 7, 24, INT32_MAX, INT32_MIN};
      const int32_t markers[] = {-1, -2, -3};
      out = Cat({out, SpecialHeader(markers[random() % 3], lengths[random() % 7])});
    } else {
      const int bytes[] = {0xFF, 0xFE, 0xFD, 0x00, 0x01};
      for (int n = random() % 6; n > 0; --n) out.push_back(bytes[random() % 5]);
    }
  }
  if (!out.empty() && random() % 4 == 0) out.resize(random() % out.size());
  return out;
}

TEST(MergeHistories, AgreesWithThePlainMergeOnRandomInput) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 20000; ++round) {
    const Bytes a = RandomHistory(random);
    const Bytes b = RandomHistory(random);
    const ReferenceMerge::Result expected = ReferenceMerge::Run(a, b);
    TMemoryStream inA(a), inB(b), out;
    if (expected.copyFailed) {
      EXPECT_THROW(MergeHistories(inA, inB, out), EReadError) << "round " << round;
    } else {
      ASSERT_EQ(MergeHistories(inA, inB, out), expected.added) << "round " << round;
      ASSERT_EQ(out.Bytes(), expected.output) << "round " << round;
    }
  }
}

}  // namespace
