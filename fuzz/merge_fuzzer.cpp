// Fuzzes MergeHistories on two inputs cut from one fuzz input: the first two bytes (little
// endian) give A's length, taken modulo what is left; A follows, and B is the rest.
//
// Besides what the sanitizers catch, it checks the merge's rules on the records the plain
// reference reading finds in A and B. The merge ends (a hang is reported by the fuzzer's
// timeout), and its output must be explained, from start to end, by a sequence of moves —
// write A's next record, write B's next record, drop B's next record — each of which the rules
// below allow:
// - every record of A is written once, in A's order; every record of B is written or dropped,
//   in B's order;
// - of two events, B's stands before the A event it does not follow in time (an ordered
//   comparison: a NaN stamp orders nothing), and A's before a B event that is later;
// - a B event is dropped where, and only where, it meets an A event with equal kind, who and
//   length that is not earlier; that A event is written as B's is dropped;
// - a special record goes out as soon as it is next in its input, before the other input's
//   next event; where both inputs are on a special, A's goes first and B's is dropped where,
//   and only where, it holds the very bytes of A's;
// - once one input has no records left, the other's follow in order, none dropped;
// - the count is the number of B records written.
// At no point do the rules leave two moves open, so the walk never has to go back.
// A record the rules write, or a B special they compare, whose bytes run past the end of its
// input makes the merge fail with EReadError there, and only there; the output then ends in
// a beginning of that record's bytes.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "support/reference_walker.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Record {
  size_t position;
  size_t length;
  bool pastEnd;  // the record's bytes run past the end of its input
  bool event;
  uint8_t kind;
  int32_t who;
  double when;
};

struct Input {
  const uint8_t* data;
  size_t size;
  std::vector<Record> records;

  Input(const uint8_t* d, size_t s) : data(d), size(s) {
    for (const reference::Record& r : reference::WalkRecords(data, size)) {
      const reference::Header h = reference::HeaderAt(data, size, r.position);
      records.push_back({r.position, r.length, r.pastEnd, h.marker == -1, h.kind, h.who,
                         std::bit_cast<double>(h.whenBits)});
    }
  }

  // The record's bytes as far as the input holds them.
  size_t Available(const Record& r) const { return std::min(r.length, size - r.position); }
};

bool SameShape(const Record& a, const Record& b) {
  return a.kind == b.kind && a.who == b.who && a.length == b.length;
}

// b does not follow a in time. False when either stamp is NaN.
bool NotLater(const Record& b, const Record& a) {
  return b.when <= a.when;
}

// A B event that meets this A event is its duplicate.
bool Duplicate(const Record& a, const Record& b) {
  return a.event && b.event && SameShape(a, b) && a.when >= b.when;
}

bool BothSpecial(const Record& a, const Record& b) {
  return !a.event && !b.event;
}

bool SameBytes(const Input& inA, const Record& a, const Input& inB, const Record& b) {
  return a.length == b.length &&
         std::memcmp(inA.data + a.position, inB.data + b.position, a.length) == 0;
}

class RuleWalk {
 public:
  RuleWalk(const Input& a, const Input& b, const std::vector<unsigned char>& out)
      : a_(a), b_(b), out_(out) {}

  // Whether the output is what the rules give; `failed`: the merge ended with EReadError.
  bool Explains(bool failed, int32_t count) {
    for (;;) {
      const Record* a = i_ < a_.records.size() ? &a_.records[i_] : nullptr;
      const Record* b = j_ < b_.records.size() ? &b_.records[j_] : nullptr;
      if (a == nullptr && b == nullptr) return !failed && at_ == out_.size() && fromB_ == count;
      // Telling a copy of A's special from another special reads B's, which fails past the end.
      if (met_ != nullptr && !met_->event && b->pastEnd) return failed && EndsInPart(b_, *b);
      if (b != nullptr && MayDropB(*b)) {
        met_ = nullptr;
        ++j_;
      } else if (b != nullptr && MayWriteB(a, *b)) {
        if (b->pastEnd) return failed && EndsInPart(b_, *b);
        if (!Write(b_, *b)) return false;
        met_ = nullptr;
        ++j_;
        ++fromB_;
      } else if (a != nullptr && MayWriteA(*a, b)) {
        if (a->pastEnd) return failed && EndsInPart(a_, *a);
        if (!Write(a_, *a)) return false;
        // The B record now waiting is decided against this one where it meets it.
        met_ = b != nullptr && (BothSpecial(*a, *b) || Duplicate(*a, *b)) ? a : nullptr;
        ++i_;
      } else {
        return false;  // the rules leave no move: cannot happen while a record is left
      }
    }
  }

 private:
  // B's next record is dropped only where it meets the A record just written: an event that
  // it duplicates, or a special with its very bytes.
  bool MayDropB(const Record& b) const {
    if (met_ == nullptr) return false;
    return met_->event ? Duplicate(*met_, b) : SameBytes(a_, *met_, b_, b);
  }

  bool MayWriteB(const Record* a, const Record& b) const {
    // Right after A's special, the B special that met it, unless it holds the same bytes.
    if (met_ != nullptr) return !met_->event && !SameBytes(a_, *met_, b_, b);
    if (a == nullptr) return true;
    if (!b.event) return a->event;  // before A's event, not before A's special
    return a->event && NotLater(b, *a) && !Duplicate(*a, b);
  }

  bool MayWriteA(const Record& a, const Record* b) const {
    if (met_ != nullptr) return false;  // the B record that met the last one is decided first
    if (b == nullptr || !a.event) return true;  // a special goes before whatever B has next
    return b->event && (!NotLater(*b, a) || Duplicate(a, *b));
  }

  bool Write(const Input& in, const Record& r) {
    if (at_ + r.length > out_.size() ||
        std::memcmp(out_.data() + at_, in.data + r.position, r.length) != 0)
      return false;
    at_ += r.length;
    return true;
  }

  // The output ends in a beginning (perhaps empty) of the record's bytes.
  bool EndsInPart(const Input& in, const Record& r) const {
    const size_t rest = out_.size() - at_;
    return rest == 0 || (rest <= in.Available(r) &&
                         std::memcmp(out_.data() + at_, in.data + r.position, rest) == 0);
  }

  const Input& a_;
  const Input& b_;
  const std::vector<unsigned char>& out_;
  size_t i_ = 0;   // A's next record
  size_t j_ = 0;   // B's next record
  size_t at_ = 0;  // where the output is explained up to
  int32_t fromB_ = 0;
  const Record* met_ = nullptr;  // the A record just written, which B's next one meets
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFF) return 0;
  const size_t rest = size - 2;
  const size_t sizeA = (data[0] | size_t{data[1]} << 8) % (rest + 1);
  const Input a(data + 2, sizeA);
  const Input b(data + 2 + sizeA, rest - sizeA);

  TMemoryStream streamA(std::vector<unsigned char>(a.data, a.data + a.size));
  TMemoryStream streamB(std::vector<unsigned char>(b.data, b.data + b.size));
  TMemoryStream out;
  int32_t count = -1;
  bool failed = false;
  try {
    count = MergeHistories(streamA, streamB, out);
  } catch (const EReadError&) {
    failed = true;
  }
  Require(RuleWalk(a, b, out.Bytes()).Explains(failed, count));
  return 0;
}
