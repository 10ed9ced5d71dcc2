#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "TMemoryStream.h"
#include "h_tr2.h"
#include "history_builder.h"
#include "reference_walker.h"

using namespace testing_history;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

const Bytes e1 = Event(1, 100, 1.0, "", "first");
const Bytes e2 = Event(2, 200, 2.0, "", "second");
const Bytes bare = Event(1, 1, 1.0, "", "");  // exactly the 25 bytes of an event's header

Bytes Repeat(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Mostly FF bytes, so markers and near-misses of every kind are common.
Bytes RandomBytes(unsigned seed, size_t size) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out) b = random() % 3 ? static_cast<unsigned char>(random()) : 0xFF;
  return out;
}

// The records the plain reference reading finds, back to back: what a merge with an empty
// other side must write.
Bytes FoundRecords(const Bytes& bytes) {
  Bytes out;
  for (const auto& r : reference::WalkRecords(bytes.data(), bytes.size())) {
    if (!r.pastEnd)
      out.insert(out.end(), bytes.begin() + r.position, bytes.begin() + r.position + r.length);
  }
  return out;
}

bool EndsInARecordPastItsEnd(const Bytes& bytes) {
  const auto records = reference::WalkRecords(bytes.data(), bytes.size());
  return !records.empty() && records.back().pastEnd;
}

int32_t FoundCount(const Bytes& bytes) {
  return static_cast<int32_t>(reference::WalkRecords(bytes.data(), bytes.size()).size());
}

struct BadInputCase {
  std::string name;
  Bytes a;
  Bytes b;
  Bytes expected;  // the output, when the merge finishes
  int32_t added;
  bool readError;  // the merge must end with EReadError instead
};

std::vector<BadInputCase> BadInputCases() {
  std::vector<BadInputCase> cases = {
      // A header whose data_length lies past the end is cut off: it finishes its input, and
      // the records after it are never reached.
      {"huge info_length", Cat({e1, EventHeader(kMax - 30, 0), e2}), {}, e1, 0, false},
      {"info_length pointing before the file", Cat({EventHeader(-1000, 0), e1}), e2, e2, 1, false},
      {"most negative info_length", e1, Cat({EventHeader(kMin, kMin), e2}), e1, 0, false},
      // A length that is whole but runs past the end of the file fails the copy.
      {"huge data_length in A", Cat({e1, EventHeader(0, kMax - 25)}), {}, {}, 0, true},
      {"huge block_length in B", e1, Cat({e2, SpecialHeader(-2, kMax)}), {}, 0, true},
      // Lengths below the header size are stray bytes: the search moves on past them.
      // (The zeros keep the FF bytes of the -8 from forming a marker with e1's first byte.)
      {"negative data_length", Cat({EventHeader(0, -8), Raw({0, 0, 0, 0}), e1}), {}, e1, 0, false},
      {"most negative lengths sum below the header", Cat({EventHeader(0, kMin), e1}), e2,
       Cat({e1, e2}), 1, false},
      {"most negative block_length", Cat({SpecialHeader(-3, kMin), e1}), {}, e1, 0, false},
      {"a long record is copied whole", Event(1, 1, 1.0, std::string(1 << 20, 'i'), "d"), e2,
       Cat({Event(1, 1, 1.0, std::string(1 << 20, 'i'), "d"), e2}), 1, false},
      // NaN compares false, so A's record goes first and nothing is dropped as a duplicate.
      {"NaN stamps on both sides", Event(1, 1, kNaN, "", "x"), Event(1, 1, kNaN, "", "y"),
       Cat({Event(1, 1, kNaN, "", "x"), Event(1, 1, kNaN, "", "y")}), 1, false},
      {"infinite stamps are ordered", Event(1, 1, kInf, "", "a"), Event(2, 2, -kInf, "", "b"),
       Cat({Event(2, 2, -kInf, "", "b"), Event(1, 1, kInf, "", "a")}), 1, false},
      {"equal infinite stamps of the same shape are duplicates", Event(1, 1, kInf, "", "a"),
       Event(1, 1, kInf, "", "b"), Event(1, 1, kInf, "", "a"), 0, false},
      // Back-to-back markers describe lengths below the header size, or cut headers, only.
      {"only event markers", Repeat(Raw({0xFF, 0xFF, 0xFF, 0xFF}), 100), {}, {}, 0, false},
      {"only special markers",
       Repeat(Raw({0xFE, 0xFF, 0xFF, 0xFF}), 100),
       Repeat(Raw({0xFD, 0xFF, 0xFF, 0xFF}), 100),
       {},
       0,
       false},
      {"mixed markers", Repeat(Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}), 50), e1, e1,
       1, false},
  };
  // Every file too short to hold a whole header, on either side.
  for (size_t size = 0; size < bare.size(); ++size) {
    const Bytes cut(bare.begin(), bare.begin() + size);
    cases.push_back({"A of " + std::to_string(size) + " bytes", cut, e1, e1, 1, false});
    cases.push_back({"B of " + std::to_string(size) + " bytes", e1, cut, e1, 0, false});
  }
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const Bytes noise = RandomBytes(seed, 1000 * seed);
    const bool pastEnd = EndsInARecordPastItsEnd(noise);
    cases.push_back({"random bytes as A, seed " + std::to_string(seed),
                     noise,
                     {},
                     FoundRecords(noise),
                     0,
                     pastEnd});
    cases.push_back({"random bytes as B, seed " + std::to_string(seed),
                     {},
                     noise,
                     FoundRecords(noise),
                     FoundCount(noise),
                     pastEnd});
  }
  return cases;
}

TEST(BadInput, MergeEndsAndWritesOnlyWholeRecords) {
  for (const BadInputCase& c : BadInputCases()) {
    SCOPED_TRACE(c.name);
    TMemoryStream a(c.a), b(c.b), out;
    if (c.readError) {
      EXPECT_THROW(MergeHistories(a, b, out), EReadError);
      continue;
    }
    int32_t added = -1;
    EXPECT_NO_THROW(added = MergeHistories(a, b, out));
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(out.Bytes(), c.expected);
  }
}

}  // namespace
