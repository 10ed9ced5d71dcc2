/*
 * Builds history records at the end of a byte vector, fixed fields first and variable bytes after
 * them. The whole-record calls take each length from the text they are given. The field-only calls
 * write the caller's length unchecked, and SetLength can overwrite one later.
 */
#include "history_encoder.h"

#include <bit>

#include "history_format.h"

namespace history_format {

namespace {

// Every field is little-endian, whatever the machine.
void AppendLittleEndian(std::vector<unsigned char>& out, uint64_t value, int size) {
  // Lowest byte first: 25 in four bytes becomes 19 00 00 00, and -1 becomes FF FF FF FF.
  for (int i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void AppendText(std::vector<unsigned char>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

void AppendEventFields(std::vector<unsigned char>& out, uint8_t kind, int32_t who, double when,
                       int32_t infoLength) {
  AppendLittleEndian(out, static_cast<uint32_t>(kEventMarker), kMarkerSize);
  AppendLittleEndian(out, kind, kKindSize);
  AppendLittleEndian(out, static_cast<uint32_t>(who), kWhoSize);
  // The stamp's bit pattern is written, not its value converted to an integer, so fractions and
  // NaN survive.
  AppendLittleEndian(out, std::bit_cast<uint64_t>(when), kWhenSize);
  AppendLength(out, infoLength);
}

void AppendLength(std::vector<unsigned char>& out, int32_t length) {
  AppendLittleEndian(out, static_cast<uint32_t>(length), kLengthSize);
}

void AppendEvent(std::vector<unsigned char>& out, uint8_t kind, int32_t who, double when,
                 std::string_view info, std::string_view data) {
  AppendEventFields(out, kind, who, when, static_cast<int32_t>(info.size()));
  AppendText(out, info);
  AppendLength(out, static_cast<int32_t>(data.size()));
  AppendText(out, data);
}

void AppendSpecialFields(std::vector<unsigned char>& out, int32_t marker, int32_t blockLength) {
  AppendLittleEndian(out, static_cast<uint32_t>(marker), kMarkerSize);
  AppendLength(out, blockLength);
}

void AppendSpecial(std::vector<unsigned char>& out, int32_t marker, std::string_view content) {
  // The length counts the marker and the length field itself: five bytes of content give 8 + 5 =
  // 13.
  AppendSpecialFields(out, marker, kSpecialHeaderSize + static_cast<int32_t>(content.size()));
  AppendText(out, content);
}

// Replaces bytes without growing the vector, so the four bytes from `at` must already be in it.
void SetLength(std::vector<unsigned char>& out, size_t at, int32_t length) {
  for (int i = 0; i < kLengthSize; ++i) {
    out[at + i] = static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i));
  }
}

}  // namespace history_format
