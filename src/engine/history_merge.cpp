#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "h_tr2.h"

using namespace history_format;

namespace {

// The engine's copy buffer, shared by every copy for the life of the process, and a second
// one of the same size for comparing two records piece by piece.
constexpr int32_t kCopyBufferSize = 2048;
unsigned char copyBuffer[kCopyBufferSize];
unsigned char compareBuffer[kCopyBufferSize];

// Where a merge stands in one input: where its next search starts and the record it stands on.
struct TInputCursor {
  int64_t position = 0;
  THistRecord record;
  bool needsNext = true;
};

// One input of a merge: its stream, and where the merge stands in it.
struct TMergeInput : TInputCursor {
  TMergeInput(TStream& s, const TInputCursor& at) : TInputCursor(at), stream(s), size(s.Size()) {}
  TStream& stream;
  int64_t size;  // taken once: an input is only read
};

bool IsSpecial(const THistRecord& rec) {
  return rec.marker != kEventMarker;
}

int32_t HeaderSize(const THistRecord& rec) {
  return IsSpecial(rec) ? kSpecialHeaderSize : kEventHeaderSize;
}

// Reads the input's next record if its current one was consumed. A cut-off header, or no
// marker left, finishes the input for good.
void ReadNextIfNeeded(TMergeInput& in) {
  if (!in.needsNext) return;
  in.needsNext = false;
  for (;;) {
    in.position = FindNextRecord(in.stream, in.position);
    if (in.position < 0) {
      in.record.valid = false;
      return;
    }
    if (ReadRecordHeader(in.stream, in.record, in.position) != 0) return;
    if (in.record.length >= HeaderSize(in.record)) return;
    // A length shorter than the record's own header (zero, negative or wrapped) does not
    // describe a record: its marker is stray bytes, and the search goes on one byte later.
    // Taking it as a record would copy nothing and find it again, for ever.
    in.record.valid = false;
    in.position += 1;
  }
}

// Moves past the current record; its length is at least its header size, so the input
// always moves forward.
void Advance(TMergeInput& in) {
  in.position += in.record.length;
  in.needsNext = true;
}

// A record is compared only whole: one whose bytes run past the end of its file fails the
// merge as soon as the rules read it, whether to compare it or to copy it.
// `size` is the stream's size, which a merge takes once.
void RequireWithinFile(TStream& stream, int64_t size, const THistRecord& rec) {
  if (rec.length > size - rec.position) {
    throw EReadError("Read error in " + Quoted(stream.Name()) + ": the record at offset " +
                     std::to_string(rec.position) + " runs past the end of the file");
  }
}

// Whether `length` bytes at `atA` in `a` equal those at `atB` in `b`, read piece by piece
// through the fixed buffers. Where both are one stream, A's piece is copied to a buffer of its
// own first, as reading B's may replace the stream's window.
bool SameBytesAt(TStream& a, int64_t atA, TStream& b, int64_t atB, int32_t length) {
  for (int64_t offset = 0; offset < length;) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(length - offset, kCopyBufferSize));
    a.SetPosition(atA + offset);
    const unsigned char* bytesA = copyBuffer;
    if (&a == &b) {
      a.ReadBuffer(copyBuffer, piece);
    } else {
      bytesA = a.ReadBufferInPlace(piece, copyBuffer);
    }
    b.SetPosition(atB + offset);
    const unsigned char* bytesB = b.ReadBufferInPlace(piece, compareBuffer);
    if (std::memcmp(bytesA, bytesB, piece) != 0) return false;
    offset += static_cast<int64_t>(piece);
  }
  return true;
}

// Two records hold the same bytes, marker included. Read only where their lengths agree.
bool SameRecordBytes(TMergeInput& a, TMergeInput& b) {
  if (a.record.length != b.record.length) return false;
  RequireWithinFile(a.stream, a.size, a.record);
  RequireWithinFile(b.stream, b.size, b.record);
  return SameBytesAt(a.stream, a.record.position, b.stream, b.record.position, a.record.length);
}

// SameEvent, for streams of the sizes given.
bool SameEventWithin(TStream& a, int64_t sizeA, const THistRecord& recA, TStream& b, int64_t sizeB,
                     const THistRecord& recB) {
  // The stamp's eight bytes, not its value: -0.0 is not 0.0, and a NaN is itself.
  if (recA.kind != recB.kind || recA.who != recB.who ||
      std::bit_cast<uint64_t>(recA.when) != std::bit_cast<uint64_t>(recB.when) ||
      recA.length != recB.length || recA.dataAt != recB.dataAt) {
    return false;
  }
  RequireWithinFile(a, sizeA, recA);
  RequireWithinFile(b, sizeB, recB);
  return SameBytesAt(a, recA.position + recA.dataAt, b, recB.position + recB.dataAt,
                     recA.length - recA.dataAt);
}

// FNV-1a over `length` bytes at `at`, read through the compare buffer.
uint64_t HashOf(TStream& stream, int64_t at, int32_t length) {
  uint64_t hash = 0xcbf29ce484222325u;
  stream.SetPosition(at);
  for (int32_t left = length; left > 0;) {
    const int32_t piece = std::min(left, kCopyBufferSize);
    const unsigned char* bytes =
        stream.ReadBufferInPlace(static_cast<size_t>(piece), compareBuffer);
    for (int32_t i = 0; i < piece; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
    left -= piece;
  }
  return hash;
}

// The special records A wrote to the output since the last event record written to it: the
// gap a special record of B is looked for in. The last kCapacity of them are held, by
// position and length, with a hash taken when first needed; a match is decided by the bytes,
// read again from A. A special of B that is one of the gap's older ones, past the capacity,
// is not recognised and is written.
class TGapSpecials {
 public:
  void Clear() { count_ = 0; }

  void Remember(const THistRecord& rec) {
    entries_[count_ % kCapacity] = {rec.position, rec.length, false, 0};
    ++count_;
  }

  // Whether B's special `recB` holds the bytes of one of A's specials in the gap. It is read
  // only where one of them has its length.
  bool Holds(TStream& a, TMergeInput& inB) {
    const THistRecord& recB = inB.record;
    bool hashedB = false;
    uint64_t hashB = 0;
    const size_t held = std::min(count_, kCapacity);
    for (size_t i = 0; i < held; ++i) {
      TEntry& e = entries_[i];
      if (e.length != recB.length) continue;
      if (!hashedB) {
        RequireWithinFile(inB.stream, inB.size, recB);
        hashB = HashOf(inB.stream, recB.position, recB.length);
        hashedB = true;
      }
      if (!e.hashed) {
        e.hash = HashOf(a, e.position, e.length);
        e.hashed = true;
      }
      if (e.hash == hashB && SameBytesAt(a, e.position, inB.stream, recB.position, recB.length)) {
        return true;
      }
    }
    return false;
  }

 private:
  struct TEntry {
    int64_t position;
    int32_t length;
    bool hashed;
    uint64_t hash;
  };
  static constexpr size_t kCapacity = kGapSpecialsHeld;
  std::array<TEntry, kCapacity> entries_;
  size_t count_ = 0;  // A's specials in the gap; the last kCapacity of them are held
};

}  // namespace

// Where a merge stands: in each input, and in the gap of specials since the last event.
struct TMergeState {
  TInputCursor a;
  TInputCursor b;
  TGapSpecials gap;
};

namespace {

// The merge's passes, one over each input, putting out the records the rules take through
// `sink`: PutA(a, rec) for A's records, PutB(b, rec) for B's. Either may return false to end
// the merge there, before the record is taken. DropB(b, rec) tells of a record of B dropped
// as a duplicate. The merge goes on from `state` and leaves it where it ended: a merge that a
// sink ended is taken up again there, over streams that hold the same bytes, as if it had
// never stopped.
template <class TSink>
void RunMerge(TStream& a, TStream& b, TSink& sink, TMergeState& state) {
  TMergeInput inA(a, state.a);
  TMergeInput inB(b, state.b);
  TGapSpecials& gap = state.gap;
  const auto keepPlace = [&] {
    state.a = inA;
    state.b = inB;
  };
  const THistRecord& recA = inA.record;
  const THistRecord& recB = inB.record;

  // A record going out: an event ends the gap, a special of A joins it.
  const auto putA = [&] {
    if (!sink.PutA(a, recA)) return false;
    if (IsSpecial(recA)) {
      gap.Remember(recA);
    } else {
      gap.Clear();
    }
    Advance(inA);
    return true;
  };
  const auto putB = [&] {
    if (!sink.PutB(b, recB)) return false;
    if (!IsSpecial(recB)) gap.Clear();
    Advance(inB);
    return true;
  };
  // B's special, once A stands on an event or has finished: all of A's specials in the gap
  // are out, and B's is dropped, not counted, where it is one of them.
  const auto dropB = [&] {
    sink.DropB(b, recB);
    Advance(inB);
  };
  const auto decideSpecialB = [&] {
    if (!gap.Holds(a, inB)) return putB();
    dropB();
    return true;
  };

  for (;;) {
    ReadNextIfNeeded(inA);
    ReadNextIfNeeded(inB);
    if (!recA.valid && !recB.valid) return keepPlace();

    bool goOn = true;
    if (recA.valid && recB.valid) {
      if (!IsSpecial(recA) && !IsSpecial(recB)) {
        // An ordered comparison: false when either stamp is not a number, so A goes first.
        if (recA.when >= recB.when) {
          if (SameEventWithin(a, inA.size, recA, b, inB.size, recB)) {
            goOn = putA();
            if (goOn) dropB();  // B's record is A's event again: dropped, not counted
          } else {
            goOn = putB();
          }
        } else {
          goOn = putA();
        }
      } else if (IsSpecial(recA)) {
        // A special is written as soon as it is current. B may stand on a special too, as two
        // copies of one history do all through their shared past. B's is dropped when it is
        // the one A just wrote; otherwise it waits, as A's next special may be its copy.
        goOn = putA();
        if (goOn && IsSpecial(recB) && SameRecordBytes(inA, inB)) dropB();
      } else {
        goOn = decideSpecialB();
      }
    } else if (recA.valid) {
      goOn = putA();
    } else {
      goOn = IsSpecial(recB) ? decideSpecialB() : putB();
    }
    if (!goOn) return keepPlace();
  }
}

// Writes what the merge takes, counting B's records.
class TWriteSink {
 public:
  TWriteSink(TStream& out, TMergeObserver* observer) : out_(out), observer_(observer) {}

  bool PutA(TStream& a, const THistRecord& rec) {
    CopyRecord(a, out_, rec);
    if (observer_ != nullptr) observer_->RecordKept(a, rec);
    return true;
  }

  bool PutB(TStream& b, const THistRecord& rec) {
    CopyRecord(b, out_, rec);
    ++fromB_;
    if (observer_ != nullptr) observer_->RecordTaken(b, rec);
    return true;
  }

  void DropB(TStream& b, const THistRecord& rec) {
    if (observer_ != nullptr) observer_->RecordDropped(b, rec);
  }

  // Counted wide and reported saturated: a count past 2^31 records cannot wrap.
  int32_t Count() const {
    return static_cast<int32_t>(std::min<int64_t>(fromB_, std::numeric_limits<int32_t>::max()));
  }

 private:
  TStream& out_;
  TMergeObserver* observer_;
  int64_t fromB_ = 0;
};

// Follows the merge without writing, as long as its output would be A's bytes from the start:
// each record of A where the previous one ended, whole, and nothing of B.
class TSameAsASink {
 public:
  explicit TSameAsASink(TStream& a) : size_(a.Size()) {}

  bool PutA(TStream&, const THistRecord& rec) {
    if (rec.position != end_ || rec.length > size_ - end_) return Differs();
    end_ += rec.length;
    ++kept_;
    return true;
  }

  bool PutB(TStream&, const THistRecord&) { return Differs(); }
  void DropB(TStream&, const THistRecord&) { ++dropped_; }

  // Once the merge has ended: whether it wrote A's bytes, all of them.
  bool SameAsA() const { return !differs_ && end_ == size_; }
  int64_t End() const { return end_; }
  int64_t Kept() const { return kept_; }
  int64_t Dropped() const { return dropped_; }

 private:
  bool Differs() {
    differs_ = true;
    return false;
  }

  int64_t size_;
  int64_t end_ = 0;  // where A's records written so far end
  bool differs_ = false;
  int64_t kept_ = 0;
  int64_t dropped_ = 0;
};

}  // namespace

bool SameEvent(TStream& a, const THistRecord& recA, TStream& b, const THistRecord& recB) {
  return SameEventWithin(a, a.Size(), recA, b, b.Size(), recB);
}

int32_t CopyRecord(TStream& source, TStream& destination, THistRecord rec) {
  // Long records are copied through the fixed buffer in pieces rather than through a buffer of
  // their own length, so no allocation is made and none can fail.
  source.SetPosition(rec.position);
  int32_t left = std::max(rec.length, int32_t{0});
  while (left > 0) {
    const int32_t piece = std::min(left, kCopyBufferSize);
    const unsigned char* bytes = source.ReadBufferInPlace(static_cast<size_t>(piece), copyBuffer);
    destination.WriteBuffer(bytes, static_cast<size_t>(piece));
    left -= piece;
  }
  return 0;
}

int32_t MergeHistories(TStream& a, TStream& b, TStream& out) {
  TWriteSink sink(out, nullptr);
  TMergeState state;
  RunMerge(a, b, sink, state);
  return sink.Count();
}

int32_t MergeHistories(TStream& a, TStream& b, TStream& out, TMergeObserver& observer) {
  return MergeHistoriesFrom(TMergeStart(), a, b, out, observer);
}

TMergeStart::TMergeStart() = default;
TMergeStart::~TMergeStart() = default;
TMergeStart::TMergeStart(TMergeStart&&) noexcept = default;
TMergeStart& TMergeStart::operator=(TMergeStart&&) noexcept = default;

TMergeStart FindMergeStart(TStream& a, TStream& b) {
  TMergeStart start;
  start.state_ = std::make_unique<TMergeState>();
  TSameAsASink sink(a);
  RunMerge(a, b, sink, *start.state_);
  start.changesNothing_ = sink.SameAsA();
  start.unchangedLength_ = sink.End();
  start.recordsKept_ = sink.Kept();
  start.recordsDropped_ = sink.Dropped();
  start.passedInB_ = start.state_->b.position;
  return start;
}

int32_t MergeHistoriesFrom(const TMergeStart& start, TStream& a, TStream& b, TStream& out,
                           TMergeObserver& observer) {
  TMergeState state = start.state_ ? *start.state_ : TMergeState();
  TWriteSink sink(out, &observer);
  RunMerge(a, b, sink, state);
  return sink.Count();
}

size_t ReadRecordData(TStream& stream, const THistRecord& rec, unsigned char* buffer,
                      size_t capacity) {
  const int32_t start = IsSpecial(rec) ? kSpecialHeaderSize : rec.dataAt;
  const size_t count = static_cast<size_t>(
      std::clamp<int64_t>(int64_t{rec.length} - start, 0, static_cast<int64_t>(capacity)));
  stream.SetPosition(rec.position + start);
  stream.ReadBuffer(buffer, count);
  return count;
}
