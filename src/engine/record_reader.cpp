#include <algorithm>
#include <bit>
#include <cstring>

#include "h_tr2.h"

using namespace history_format;

namespace {

uint32_t UInt32At(const unsigned char* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

int32_t Int32At(const unsigned char* b) {
  return static_cast<int32_t>(UInt32At(b));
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

  // The stream's size alone says where the file ends. Every read below asks only for bytes
  // before it, and reads them exactly. So a read that fails or comes up short (a disk error, a
  // file cut since its size was taken) is an EReadError, never the end of the records.

  // In a well-formed file the search starts on a marker: one 4-byte probe answers it.
  unsigned char chunk[kScanChunk];
  stream.SetPosition(p);
  if (MarkerAt(stream.ReadBufferInPlace(kMarkerSize, chunk), 0)) return p;

  // Otherwise scan stray bytes a chunk at a time. Every marker has FF as its second byte, so
  // only the offsets just before an FF byte are tested; the earliest marker is the answer, the
  // same offset that probing each byte in turn would give. Chunks overlap by three bytes so a
  // marker that straddles two chunks is still seen whole.
  p += 1;
  while (p <= limit) {
    stream.SetPosition(p);
    const size_t count =
        static_cast<size_t>(std::min<int64_t>(kScanChunk, limit + kMarkerSize - p));
    const unsigned char* bytes = stream.ReadBufferInPlace(count, chunk);
    const size_t last = count - kMarkerSize;  // the last start offset in the chunk
    const unsigned char* scan = bytes + 1;
    const unsigned char* end = bytes + last + 2;  // second bytes of starts 0..last
    while (scan < end) {
      scan = static_cast<const unsigned char*>(std::memchr(scan, kMarkerTailByte, end - scan));
      if (scan == nullptr) break;
      const size_t i = static_cast<size_t>(scan - bytes) - 1;
      if (MarkerAt(bytes, i)) return p + static_cast<int64_t>(i);
      ++scan;
    }
    p += static_cast<int64_t>(last + 1);
  }
  return -1;
}

int32_t ReadRecordHeader(TStream& stream, THistRecord& rec, int64_t at) {
  rec.valid = false;
  // The header is cut off only where the stream's size says the file ends. The fixed fields
  // before the end are read at once, then taken in file order. The first field the end falls
  // inside cuts the header off; the fields before it stay in the descriptor, as reading them
  // one by one would have left them. Every read is exact: one that fails or comes up short
  // before the end throws EReadError to the caller.
  const int64_t size = stream.Size();
  const size_t got = static_cast<size_t>(
      std::clamp<int64_t>(size - at, 0, static_cast<int64_t>(kFixedFieldsSize)));
  if (got < kMarkerSize) return -1;
  unsigned char scratch[kFixedFieldsSize];
  stream.SetPosition(at);
  // Where the stream's buffer holds the fields, they are read in place.
  const unsigned char* header = stream.ReadBufferInPlace(got, scratch);
  rec.marker = Int32At(header);
  if (rec.marker == kEventMarker) {
    if (got < kWhoAt) return -1;
    rec.kind = header[kKindAt];
    if (got < kWhenAt) return -1;
    rec.who = Int32At(header + kWhoAt);
    if (got < kInfoLengthAt) return -1;
    rec.when = std::bit_cast<double>(uint64_t{UInt32At(header + kWhenAt)} |
                                     uint64_t{UInt32At(header + kWhenAt + 4)} << 32);
    if (got < kFixedFieldsSize) return -1;
    const int32_t infoLength = Int32At(header + kInfoLengthAt);
    // A negative info_length may point before the start of the file; such a header is
    // treated like one cut off by the end of the file.
    const int64_t dataLengthAt = at + static_cast<int64_t>(kFixedFieldsSize) + infoLength;
    if (dataLengthAt < 0 || dataLengthAt > size - kLengthSize) return -1;
    unsigned char field[kLengthSize];
    stream.SetPosition(dataLengthAt);
    const int32_t dataLength = Int32At(stream.ReadBufferInPlace(sizeof field, field));
    // The length is a signed 32-bit sum that wraps; unsigned arithmetic makes the wrap defined.
    rec.length =
        static_cast<int32_t>(static_cast<uint32_t>(kEventHeaderSize) +
                             static_cast<uint32_t>(infoLength) + static_cast<uint32_t>(dataLength));
    // The data follows data_length where that field lies inside the record; otherwise the
    // bytes after the time stamp stand for it.
    const int64_t dataAt = int64_t{kEventHeaderSize} + infoLength;
    rec.dataAt = infoLength >= 0 && dataAt <= rec.length ? static_cast<int32_t>(dataAt)
                                                         : static_cast<int32_t>(kInfoLengthAt);
  } else {
    if (got < kBlockLengthAt + kLengthSize) return -1;
    rec.length = Int32At(header + kBlockLengthAt);
  }
  rec.position = at;
  rec.valid = true;
  return 0;
}
