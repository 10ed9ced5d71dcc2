#pragma once

#include <cstddef>
#include <cstdint>

// The history file format, as both the reader and the merge see it.
//
// A history file has no header: it is a flat sequence of records, each starting with a
// signed 32-bit little-endian marker. Bytes where a marker is looked for but none starts are
// stray: they belong to no record. A marker is recognised at any byte offset.
//
// Event record (marker -1), packed, offsets from the marker's first byte:
//    0  4  marker        -1
//    4  1  kind          unsigned; compared for equality only
//    5  4  who           signed; compared for equality only
//    9  8  when          IEEE-754 double time stamp; used for ordering only
//   17  4  info_length   n, signed
//   21  n  info          skipped
// 21+n  4  data_length   m, signed
// 25+n  m  data          not interpreted
// Its length is 25 + n + m, taken as a signed 32-bit sum (it wraps).
//
// Special record (marker -2 or -3), both handled alike:
//    0  4  marker        -2 or -3
//    4  4  block_length  L, signed: the record's whole length, marker included
//    8  L-8 content      not interpreted
namespace history_format {

constexpr int32_t kEventMarker = -1;
constexpr int32_t kSpecialMarker = -2;
constexpr int32_t kOtherSpecialMarker = -3;

constexpr int kMarkerSize = 4;
constexpr int kKindSize = 1;
constexpr int kWhoSize = 4;
constexpr int kWhenSize = 8;
constexpr int kLengthSize = 4;

// Offsets of an event record's fields up to info_length, from its marker's first byte.
constexpr size_t kKindAt = kMarkerSize;
constexpr size_t kWhoAt = kKindAt + kKindSize;
constexpr size_t kWhenAt = kWhoAt + kWhoSize;
constexpr size_t kInfoLengthAt = kWhenAt + kWhenSize;
constexpr size_t kFixedFieldsSize = kInfoLengthAt + kLengthSize;  // up to and with info_length
// Offset of a special record's block_length.
constexpr size_t kBlockLengthAt = kMarkerSize;

// The fixed part of an event record: everything but info and data.
constexpr int32_t kEventHeaderSize = 25;
// The fixed part of a special record: marker and block_length.
constexpr int32_t kSpecialHeaderSize = 8;

constexpr bool IsMarker(int32_t value) {
  return value == kEventMarker || value == kSpecialMarker || value == kOtherSpecialMarker;
}

// Every marker's last three bytes are FF; its first byte is FF, FE or FD.
constexpr unsigned char kMarkerTailByte = 0xFF;
constexpr unsigned char kLowestMarkerLeadByte = 0xFD;

}  // namespace history_format
