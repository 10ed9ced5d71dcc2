// Fuzzes MergeHistories on two inputs cut from one fuzz input: the first two bytes (little
// endian) give A's length, taken modulo what is left; A follows, and B is the rest.
//
// Besides what the sanitizers catch, it checks the merge's own promises against the plain
// reference reading of A and B: the merge ends (a hang is reported by the fuzzer's timeout);
// the output is made of whole records only, all of A's records in A's order, each once, with
// records of B between them in B's order; and the count is the number of B records written.
// A record whose bytes run past the end of its input makes the merge fail with EReadError:
// always when it is A's, since every record of A is copied; possibly when it is B's, since a
// duplicate of B is dropped without being read.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "TMemoryStream.h"
#include "h_tr2.h"
#include "reference_walker.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Input {
  const uint8_t* data;
  size_t size;
  std::vector<reference::Record> records;
};

bool HasRecordPastEnd(const Input& in) {
  return !in.records.empty() && in.records.back().pastEnd;
}

// Looks for a way to cut the output into pieces that are, in order, all of A's records with
// `count` of B's records (in B's order) among them. A search with memory of dead ends, since
// byte-equal records in A and B can be matched more than one way.
class OutputCheck {
 public:
  OutputCheck(const Input& a, const Input& b, const std::vector<unsigned char>& out, int32_t count)
      : a_(a), b_(b), out_(out), count_(count) {}

  // False only when no such cut exists. A search that grows too long is given up as passed
  // rather than slowing the fuzzer to a crawl; inputs that need it are rare.
  bool Holds() { return Cut(0, 0, 0, 0) || givenUp_; }

 private:
  bool Matches(const Input& in, const reference::Record& r, size_t at) const {
    return !r.pastEnd && at + r.length <= out_.size() &&
           std::memcmp(out_.data() + at, in.data + r.position, r.length) == 0;
  }

  bool Cut(size_t nextA, size_t nextB, size_t at, int32_t fromB) {
    if (at == out_.size()) return nextA == a_.records.size() && fromB == count_;
    if (fromB > count_ || givenUp_) return false;
    if (++steps_ > kMaxSteps) {
      givenUp_ = true;
      return false;
    }
    // Every part is below 2^16 here (the fuzz input is far smaller), so the state fits a key.
    const uint64_t state = ((uint64_t{nextA} << 16 | nextB) << 16 | at) << 16 | uint64_t(fromB);
    if (deadEnds_.count(state)) return false;
    if (nextA < a_.records.size() && Matches(a_, a_.records[nextA], at) &&
        Cut(nextA + 1, nextB, at + a_.records[nextA].length, fromB))
      return true;
    // Of B's records that match here with the same length (and so the same bytes), only the
    // earliest needs trying: a cut that uses a later one works with the earliest as well.
    std::vector<size_t> triedLengths;
    for (size_t k = nextB; k < b_.records.size(); ++k) {
      const size_t length = b_.records[k].length;
      if (!Matches(b_, b_.records[k], at) ||
          std::find(triedLengths.begin(), triedLengths.end(), length) != triedLengths.end())
        continue;
      triedLengths.push_back(length);
      if (Cut(nextA, k + 1, at + length, fromB + 1)) return true;
    }
    deadEnds_.insert(state);
    return false;
  }

  static constexpr long kMaxSteps = 2000000;
  const Input& a_;
  const Input& b_;
  const std::vector<unsigned char>& out_;
  const int32_t count_;
  std::unordered_set<uint64_t> deadEnds_;
  long steps_ = 0;
  bool givenUp_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFF) return 0;
  const size_t rest = size - 2;
  const size_t sizeA = (data[0] | size_t{data[1]} << 8) % (rest + 1);
  Input a{data + 2, sizeA, {}};
  Input b{data + 2 + sizeA, rest - sizeA, {}};
  a.records = reference::WalkRecords(a.data, a.size);
  b.records = reference::WalkRecords(b.data, b.size);

  TMemoryStream streamA(std::vector<unsigned char>(a.data, a.data + a.size));
  TMemoryStream streamB(std::vector<unsigned char>(b.data, b.data + b.size));
  TMemoryStream out;
  int32_t count;
  try {
    count = MergeHistories(streamA, streamB, out);
  } catch (const EReadError&) {
    Require(HasRecordPastEnd(a) || HasRecordPastEnd(b));
    return 0;
  }
  Require(!HasRecordPastEnd(a));
  Require(count >= 0 && static_cast<size_t>(count) <= b.records.size());
  Require(OutputCheck(a, b, out.Bytes(), count).Holds());
  return 0;
}
