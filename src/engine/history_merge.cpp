#include <algorithm>
#include <cstring>
#include <limits>

#include "h_tr2.h"

using namespace history_format;

namespace {

// The engine's copy buffer, shared by every copy for the life of the process, and a second
// one of the same size for comparing two records piece by piece.
constexpr int32_t kCopyBufferSize = 2048;
unsigned char copyBuffer[kCopyBufferSize];
unsigned char compareBuffer[kCopyBufferSize];

// One input of a merge: where its next search starts and the record it stands on.
struct TMergeInput {
  explicit TMergeInput(TStream& s) : stream(s) {}
  TStream& stream;
  int64_t position = 0;
  THistRecord record;
  bool needsNext = true;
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

void Take(TMergeInput& in, TStream& out) {
  CopyRecord(in.stream, out, in.record);
  Advance(in);
}

// Whether the two current records hold the same bytes. A's piece is read into a buffer of
// its own, so it stays valid while B's is read, even should both inputs be one stream. A
// record that runs past the end of its file fails the read, as copying it would.
bool SameBytes(TMergeInput& a, TMergeInput& b) {
  if (a.record.length != b.record.length) return false;
  int64_t offset = 0;
  for (int32_t left = a.record.length; left > 0;) {
    const int32_t piece = std::min(left, kCopyBufferSize);
    a.stream.SetPosition(a.record.position + offset);
    a.stream.ReadBuffer(copyBuffer, static_cast<size_t>(piece));
    b.stream.SetPosition(b.record.position + offset);
    const unsigned char* bytes =
        b.stream.ReadBufferInPlace(static_cast<size_t>(piece), compareBuffer);
    if (std::memcmp(copyBuffer, bytes, static_cast<size_t>(piece)) != 0) return false;
    left -= piece;
    offset += piece;
  }
  return true;
}

}  // namespace

bool SameEvent(const THistRecord& a, const THistRecord& b) {
  return a.kind == b.kind && a.who == b.who && a.length == b.length;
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
  TMergeInput inA(a);
  TMergeInput inB(b);
  // Counted wide and reported saturated: a count past 2^31 records cannot wrap.
  int64_t fromB = 0;
  for (;;) {
    ReadNextIfNeeded(inA);
    ReadNextIfNeeded(inB);
    const THistRecord& recA = inA.record;
    const THistRecord& recB = inB.record;
    if (!recA.valid && !recB.valid) break;

    if (recA.valid && recB.valid) {
      if (!IsSpecial(recA) && !IsSpecial(recB)) {
        // An ordered comparison: false when either stamp is not a number, so A goes first.
        if (recA.when >= recB.when) {
          if (SameEvent(recA, recB)) {
            Take(inA, out);
            Advance(inB);  // B's record duplicates A's: dropped, not counted
          } else {
            Take(inB, out);
            ++fromB;
          }
        } else {
          Take(inA, out);
        }
      }
      // A special record is written as soon as it is current, A's before B's. Where both
      // stand on the same special, as two copies of one history do all through their shared
      // past, B's is A's again: dropped, not counted.
      if (IsSpecial(recA) && IsSpecial(recB)) {
        Take(inA, out);
        if (SameBytes(inA, inB)) {
          Advance(inB);
        } else {
          Take(inB, out);
          ++fromB;
        }
      } else if (IsSpecial(recA)) {
        Take(inA, out);
      } else if (IsSpecial(recB)) {
        Take(inB, out);
        ++fromB;
      }
    } else {
      if (recA.valid) Take(inA, out);
      if (recB.valid) {
        Take(inB, out);
        ++fromB;
      }
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(fromB, std::numeric_limits<int32_t>::max()));
}
