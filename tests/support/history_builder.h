#pragma once

// Builds history file bytes for tests: event and special records, stray bytes, and
// concatenations of them.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_history {

using Bytes = std::vector<unsigned char>;

inline void PutLE(Bytes& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline Bytes Event(uint8_t kind, int32_t who, double when, const std::string& info,
                   const std::string& data) {
  Bytes out;
  PutLE(out, static_cast<uint32_t>(-1), 4);
  out.push_back(kind);
  PutLE(out, static_cast<uint32_t>(who), 4);
  uint64_t bits;
  std::memcpy(&bits, &when, sizeof bits);
  PutLE(out, bits, 8);
  PutLE(out, static_cast<uint32_t>(info.size()), 4);
  out.insert(out.end(), info.begin(), info.end());
  PutLE(out, static_cast<uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// An event whose length fields say what the test wants, whatever follows them.
inline Bytes EventHeader(int32_t infoLength, int32_t dataLength, uint8_t kind = 1, int32_t who = 7,
                         double when = 1.0) {
  Bytes out;
  PutLE(out, static_cast<uint32_t>(-1), 4);
  out.push_back(kind);
  PutLE(out, static_cast<uint32_t>(who), 4);
  uint64_t bits;
  std::memcpy(&bits, &when, sizeof bits);
  PutLE(out, bits, 8);
  PutLE(out, static_cast<uint32_t>(infoLength), 4);
  PutLE(out, static_cast<uint32_t>(dataLength), 4);
  return out;
}

inline Bytes Special(int32_t marker, const std::string& content) {
  Bytes out;
  PutLE(out, static_cast<uint32_t>(marker), 4);
  PutLE(out, static_cast<uint32_t>(8 + content.size()), 4);
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// A special record with whatever block_length the test wants.
inline Bytes SpecialHeader(int32_t marker, int32_t blockLength) {
  Bytes out;
  PutLE(out, static_cast<uint32_t>(marker), 4);
  PutLE(out, static_cast<uint32_t>(blockLength), 4);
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
