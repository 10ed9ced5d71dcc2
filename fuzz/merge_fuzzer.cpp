// Fuzzes MergeHistories on two inputs cut from one fuzz input: the first two bytes (little
// endian) give A's length, taken modulo what is left; A follows, and B is the rest.
//
// Besides what the sanitizers catch, it checks the merge's rules on the records the plain
// reference reading finds in A and B. The merge ends (a hang is reported by the fuzzer's
// timeout), and its output must be the one the rules give, pass by pass:
// - every record of A is written once, in A's order; every record of B is written or dropped,
//   in B's order;
// - of two events, B's goes before the A event that is not earlier than it (an ordered
//   comparison: a NaN stamp orders nothing), and A's before a B event that is later;
// - a B event is dropped where, and only where, it meets an A event, not earlier, of equal
//   kind, who, stamp bytes and length whose data are its data (the bytes from 25 + info_length, or
//   from 17 where info_length is negative or leaves data_length outside the record); that A event
//   is written as B's is dropped;
// - an event written ends the gap: the stretch of output in which A's specials are
//   remembered (the last kGapSpecialsHeld of them);
// - A's special goes out as soon as it is next in A, before B's next event; a B special that
//   meets it and holds its very bytes is dropped, and any other B special waits;
// - a B special is decided once A stands on an event or has finished: dropped where it holds
//   the bytes of one of A's specials remembered in the gap, else written;
// - the count is the number of B records written.
// A record the rules write or compare, whose bytes run past the end of its input, makes the
// merge fail with EReadError there, and only there: the output then ends in a beginning of the
// bytes of the record being written, or where the comparison was made.
//
// It also checks where the merge first differs from A against the merge (nothing changes
// exactly where the output is A's bytes, and never where the merge fails), that a merge taken
// up from there over A's own bytes ends with the same bytes, count and records taken, and that
// an observer is told of B's records written, in order.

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
  int32_t dataAt;
};

struct Input {
  const uint8_t* data;
  size_t size;
  std::vector<Record> records;

  Input(const uint8_t* d, size_t s) : data(d), size(s) {
    for (const reference::Record& r : reference::WalkRecords(data, size)) {
      const reference::Header h = reference::HeaderAt(data, size, r.position);
      records.push_back({r.position, r.length, r.pastEnd, h.marker == -1, h.kind, h.who,
                         std::bit_cast<double>(h.whenBits), h.dataAt});
    }
  }

  // The record's bytes as far as the input holds them.
  size_t Available(const Record& r) const { return std::min(r.length, size - r.position); }
};

// What the duplicate test looks at before the data.
bool SameHeader(const Record& a, const Record& b) {
  return a.kind == b.kind && a.who == b.who &&
         std::bit_cast<uint64_t>(a.when) == std::bit_cast<uint64_t>(b.when) &&
         a.length == b.length && a.dataAt == b.dataAt;
}

bool SameBytesFrom(const Input& inA, const Record& a, const Input& inB, const Record& b,
                   size_t from) {
  return a.length == b.length && std::memcmp(inA.data + a.position + from,
                                             inB.data + b.position + from, a.length - from) == 0;
}

class RuleWalk {
 public:
  RuleWalk(const Input& a, const Input& b, const std::vector<unsigned char>& out)
      : a_(a), b_(b), out_(out) {}

  // Whether the output is what the rules give; `failed`: the merge ended with EReadError.
  bool Explains(bool failed, int32_t count) {
    failed_ = failed;
    for (;;) {
      const Record* a = i_ < a_.records.size() ? &a_.records[i_] : nullptr;
      const Record* b = j_ < b_.records.size() ? &b_.records[j_] : nullptr;
      if (a == nullptr && b == nullptr) return !failed && at_ == out_.size() && fromB_ == count;
      bool goOn = true;
      if (a != nullptr && b != nullptr) {
        if (a->event && b->event) {
          if (a->when >= b->when) {
            if (SameHeader(*a, *b)) {
              // The data decide, and comparing them reads both records whole.
              if (a->pastEnd || b->pastEnd) return FailsHere();
              if (SameBytesFrom(a_, *a, b_, *b, static_cast<size_t>(a->dataAt))) {
                goOn = WriteA(*a);
                ++j_;
              } else {
                goOn = WriteB(*b);
              }
            } else {
              goOn = WriteB(*b);
            }
          } else {
            goOn = WriteA(*a);
          }
        } else if (!a->event) {
          goOn = WriteA(*a);
          if (goOn && !b->event && b->length == a->length) {
            if (b->pastEnd) return FailsHere();
            if (SameBytesFrom(a_, *a, b_, *b, 0)) ++j_;
          }
        } else {
          goOn = DecideSpecialB(*b);
        }
      } else if (a != nullptr) {
        goOn = WriteA(*a);
      } else {
        goOn = b->event ? WriteB(*b) : DecideSpecialB(*b);
      }
      if (!goOn) return verdict_;
    }
  }

 private:
  // The walk ends with `verdict_` when a step cannot go on.
  bool Stop(bool verdict) {
    verdict_ = verdict;
    return false;
  }

  // A comparison that reads a record past the end of its input: the merge fails before it
  // writes anything more.
  bool FailsHere() const { return failed_ && at_ == out_.size(); }

  bool WriteA(const Record& a) {
    if (!Write(a_, a)) return false;
    if (a.event) {
      gap_.clear();
    } else {
      gap_.push_back(&a);
    }
    ++i_;
    return true;
  }

  bool WriteB(const Record& b) {
    if (!Write(b_, b)) return false;
    if (b.event) gap_.clear();
    ++j_;
    ++fromB_;
    return true;
  }

  bool DecideSpecialB(const Record& b) {
    const size_t held = std::min(gap_.size(), static_cast<size_t>(kGapSpecialsHeld));
    bool compared = false;
    for (size_t k = gap_.size() - held; k < gap_.size(); ++k) {
      if (gap_[k]->length != b.length) continue;
      if (!compared && b.pastEnd) return Stop(FailsHere());
      compared = true;
      if (SameBytesFrom(a_, *gap_[k], b_, b, 0)) {
        ++j_;
        return true;
      }
    }
    return WriteB(b);
  }

  bool Write(const Input& in, const Record& r) {
    if (r.pastEnd) return Stop(failed_ && EndsInPart(in, r));
    if (at_ + r.length > out_.size() ||
        std::memcmp(out_.data() + at_, in.data + r.position, r.length) != 0) {
      return Stop(false);
    }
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
  bool failed_ = false;
  bool verdict_ = false;
  size_t i_ = 0;   // A's next record
  size_t j_ = 0;   // B's next record
  size_t at_ = 0;  // where the output is explained up to
  int32_t fromB_ = 0;
  std::vector<const Record*> gap_;  // A's specials written since the last event written
};

// Remembers where each record the merge takes from B starts.
class TakenPositions final : public TMergeObserver {
 public:
  void RecordTaken(TStream&, const THistRecord& rec) override { positions.push_back(rec.position); }
  std::vector<int64_t> positions;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFF) return 0;
  const size_t rest = size - 2;
  const size_t sizeA = (data[0] | size_t{data[1]} << 8) % (rest + 1);
  const Input a(data + 2, sizeA);
  const Input b(data + 2 + sizeA, rest - sizeA);

  const std::vector<unsigned char> bytesA(a.data, a.data + a.size);
  const std::vector<unsigned char> bytesB(b.data, b.data + b.size);
  TMemoryStream streamA(bytesA), streamB(bytesB), out;
  TakenPositions taken;
  int32_t count = -1;
  bool failed = false;
  try {
    count = MergeHistories(streamA, streamB, out, taken);
  } catch (const EReadError&) {
    failed = true;
  }
  Require(RuleWalk(a, b, out.Bytes()).Explains(failed, count));
  if (!failed) {
    Require(std::ssize(taken.positions) == count);
    Require(std::is_sorted(taken.positions.begin(), taken.positions.end()));
  }

  TMemoryStream checkA(bytesA), checkB(bytesB);
  TMergeStart start;
  try {
    start = FindMergeStart(checkA, checkB);
  } catch (const EReadError&) {
    Require(failed);
    return 0;
  }
  Require(start.ChangesNothing() == (!failed && out.Bytes() == bytesA));
  Require(start.UnchangedLength() >= 0 && static_cast<size_t>(start.UnchangedLength()) <= a.size);

  // Taken up where it differs, in a file that holds A's bytes, as a rewrite is.
  TMemoryStream freshA(bytesA), freshB(bytesB), rewritten(bytesA);
  rewritten.SetPosition(start.UnchangedLength());
  TakenPositions takenLater;
  int32_t countLater = -1;
  try {
    countLater = MergeHistoriesFrom(start, freshA, freshB, rewritten, takenLater);
  } catch (const EReadError&) {
    Require(failed);
    return 0;
  }
  Require(!failed && countLater == count && takenLater.positions == taken.positions);
  const std::vector<unsigned char>& bytes = rewritten.Bytes();
  Require(std::equal(bytes.begin(), bytes.begin() + rewritten.Position(), out.Bytes().begin(),
                     out.Bytes().end()));
  return 0;
}
