#pragma once

// Builds history file bytes for tests: event and special records (written by the format's
// encoder, history_encoder.h), stray bytes, and concatenations of them.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/history_encoder.h"

namespace testing_history {

using Bytes = std::vector<unsigned char>;

inline Bytes Event(uint8_t kind, int32_t who, double when, const std::string& info,
                   const std::string& data) {
  Bytes out;
  history_format::AppendEvent(out, kind, who, when, info, data);
  return out;
}

// An event whose length fields say what the test wants, whatever follows them.
inline Bytes EventHeader(int32_t infoLength, int32_t dataLength, uint8_t kind = 1, int32_t who = 7,
                         double when = 1.0) {
  Bytes out;
  history_format::AppendEventFields(out, kind, who, when, infoLength);
  history_format::AppendLength(out, dataLength);
  return out;
}

inline Bytes Special(int32_t marker, const std::string& content) {
  Bytes out;
  history_format::AppendSpecial(out, marker, content);
  return out;
}

// A special record with whatever block_length the test wants.
inline Bytes SpecialHeader(int32_t marker, int32_t blockLength) {
  Bytes out;
  history_format::AppendSpecialFields(out, marker, blockLength);
  return out;
}

inline Bytes Raw(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<unsigned char>(b));
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace testing_history
