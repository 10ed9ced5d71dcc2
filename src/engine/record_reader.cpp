#include <algorithm>
#include <bit>
#include <cstring>

#include "h_tr2.h"

using namespace history_format;

namespace {

uint32_t ReadUInt32(TStream& stream) {
  unsigned char b[4];
  stream.ReadBuffer(b, sizeof b);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

int32_t ReadInt32(TStream& stream) {
  return static_cast<int32_t>(ReadUInt32(stream));
}

double ReadDouble(TStream& stream) {
  const uint64_t low = ReadUInt32(stream);
  const uint64_t high = ReadUInt32(stream);
  return std::bit_cast<double>(low | high << 32);
}

// A marker starts at chunk[i]: its last three bytes are FF and its first is FF, FE or FD.
bool MarkerAt(const unsigned char* chunk, size_t i) {
  return chunk[i] >= kLowestMarkerLeadByte && chunk[i + 1] == kMarkerTailByte &&
         chunk[i + 2] == kMarkerTailByte && chunk[i + 3] == kMarkerTailByte;
}

constexpr size_t kScanChunk = 4096;

}  // namespace

int64_t FindNextRecord(TStream& stream, int64_t from) {
  const int64_t limit = stream.Size() - kMarkerSize;  // the last offset a marker can start at
  int64_t p = std::max<int64_t>(from, 0);
  if (p > limit) return -1;

  // In a well-formed file the search starts on a marker: one 4-byte probe answers it.
  unsigned char chunk[kScanChunk];
  stream.SetPosition(p);
  if (stream.Read(chunk, kMarkerSize) < kMarkerSize) return -1;
  if (MarkerAt(chunk, 0)) return p;

  // Otherwise scan stray bytes a chunk at a time. Every marker has FF as its second byte, so
  // only the offsets just before an FF byte are tested; the earliest marker is the answer, the
  // same offset that probing each byte in turn would give. Chunks overlap by three bytes so a
  // marker that straddles two chunks is still seen whole.
  p += 1;
  while (p <= limit) {
    stream.SetPosition(p);
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(kScanChunk, limit + kMarkerSize - p));
    const size_t got = stream.Read(chunk, wanted);
    if (got < static_cast<size_t>(kMarkerSize)) return -1;  // the file is shorter than it said
    const size_t last = got - kMarkerSize;                  // the last start offset in the chunk
    const unsigned char* scan = chunk + 1;
    const unsigned char* end = chunk + last + 2;  // second bytes of starts 0..last
    while (scan < end) {
      scan = static_cast<const unsigned char*>(std::memchr(scan, kMarkerTailByte, end - scan));
      if (scan == nullptr) break;
      const size_t i = static_cast<size_t>(scan - chunk) - 1;
      if (MarkerAt(chunk, i)) return p + static_cast<int64_t>(i);
      ++scan;
    }
    p += static_cast<int64_t>(last + 1);
  }
  return -1;
}

int32_t ReadRecordHeader(TStream& stream, THistRecord& rec, int64_t at) {
  rec.valid = false;
  try {
    stream.SetPosition(at);
    rec.marker = ReadInt32(stream);
    if (rec.marker == kEventMarker) {
      uint8_t kind;
      stream.ReadBuffer(&kind, sizeof kind);
      rec.kind = kind;
      rec.who = ReadInt32(stream);
      rec.when = ReadDouble(stream);
      const int32_t infoLength = ReadInt32(stream);
      // A negative info_length may point before the start of the file; such a header is
      // treated like one cut off by the end of the file.
      const int64_t dataLengthAt = stream.Position() + infoLength;
      if (dataLengthAt < 0) return -1;
      stream.SetPosition(dataLengthAt);
      const int32_t dataLength = ReadInt32(stream);
      // The length is a signed 32-bit sum that wraps; unsigned arithmetic makes the wrap defined.
      rec.length = static_cast<int32_t>(static_cast<uint32_t>(kEventHeaderSize) +
                                        static_cast<uint32_t>(infoLength) +
                                        static_cast<uint32_t>(dataLength));
    } else {
      rec.length = ReadInt32(stream);  // block_length of a special record
    }
  } catch (const EReadError&) {
    return -1;
  }
  rec.position = at;
  rec.valid = true;
  return 0;
}
