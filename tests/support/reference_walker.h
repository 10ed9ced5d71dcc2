#pragma once

// A deliberately plain reading of the history file format, written apart from the engine so
// the fuzz targets and the bad-input tests can check the engine against it: every offset is probed
// one at a time and every field is decoded from the bytes directly.
//
// It follows the format's rules for damaged files: a header cut off by the end of the file
// (or whose data_length would lie before the start) finishes the file; a marker whose length
// is below its own header size (25 for an event, 8 for a special) is stray bytes, and the
// search goes on one byte after it; the next search starts at the record's end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace reference {

inline int32_t Int32At(const uint8_t* data, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | data[at + i];
  return static_cast<int32_t>(v);
}

inline bool MarkerAt(const uint8_t* data, size_t size, size_t at) {
  if (at + 4 > size) return false;
  const int32_t v = Int32At(data, at);
  return v == -1 || v == -2 || v == -3;
}

// The first offset at or after `from` where a marker starts, or -1.
inline int64_t NextMarker(const uint8_t* data, size_t size, int64_t from) {
  for (int64_t p = from < 0 ? 0 : from; p + 4 <= static_cast<int64_t>(size); ++p)
    if (MarkerAt(data, size, static_cast<size_t>(p))) return p;
  return -1;
}

struct Header {
  bool complete = false;  // false: the file ends inside the header
  int32_t marker = 0;
  uint8_t kind = 0;
  int32_t who = 0;
  uint64_t whenBits = 0;
  int32_t length = 0;
  // Events: where the data the duplicate test compares start, from the marker. They follow
  // data_length where that field lies inside the record; else all after `when` stands for them.
  int32_t dataAt = 0;
};

// Decodes the header whose marker starts at `at`.
inline Header HeaderAt(const uint8_t* data, size_t size, size_t at) {
  Header h;
  h.marker = Int32At(data, at);
  if (h.marker == -1) {
    if (at + 21 > size) return h;
    h.kind = data[at + 4];
    h.who = Int32At(data, at + 5);
    for (int i = 7; i >= 0; --i) h.whenBits = h.whenBits << 8 | data[at + 9 + i];
    const int32_t n = Int32At(data, at + 17);
    const int64_t dataLengthAt = static_cast<int64_t>(at) + 21 + n;
    if (dataLengthAt < 0 || dataLengthAt + 4 > static_cast<int64_t>(size)) return h;
    const int32_t m = Int32At(data, static_cast<size_t>(dataLengthAt));
    h.length = static_cast<int32_t>(25u + static_cast<uint32_t>(n) + static_cast<uint32_t>(m));
    h.dataAt = n >= 0 && 25 + static_cast<int64_t>(n) <= h.length ? 25 + n : 17;
  } else {
    if (at + 8 > size) return h;
    h.length = Int32At(data, at + 4);
  }
  h.complete = true;
  return h;
}

struct Record {
  size_t position;
  size_t length;
  bool pastEnd;  // the record's bytes run past the end of the file
};

// The records a merge takes from this input, in order.
inline std::vector<Record> WalkRecords(const uint8_t* data, size_t size) {
  std::vector<Record> records;
  int64_t from = 0;
  for (;;) {
    const int64_t at = NextMarker(data, size, from);
    if (at < 0) break;
    const Header h = HeaderAt(data, size, static_cast<size_t>(at));
    if (!h.complete) break;
    const int32_t headerSize = h.marker == -1 ? 25 : 8;
    if (h.length < headerSize) {
      from = at + 1;
      continue;
    }
    const size_t length = static_cast<size_t>(h.length);
    records.push_back({static_cast<size_t>(at), length, static_cast<size_t>(at) + length > size});
    from = at + h.length;
  }
  return records;
}

// Each record of a file, as its bytes, as often as the file holds it.
inline std::multiset<std::vector<unsigned char>> RecordsOf(const std::vector<unsigned char>& file) {
  std::multiset<std::vector<unsigned char>> records;
  for (const Record& r : WalkRecords(file.data(), file.size())) {
    const auto at = file.begin() + static_cast<std::ptrdiff_t>(r.position);
    records.emplace(at, at + static_cast<std::ptrdiff_t>(r.length));
  }
  return records;
}

}  // namespace reference
