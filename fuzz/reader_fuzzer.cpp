// Fuzzes the record reader on in-memory streams: FindNextRecord and ReadRecordHeader must
// agree with the plain reference reading of the same bytes, whatever the bytes are.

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

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Values a special record must leave alone in the descriptor.
constexpr uint8_t kKeptKind = 0xA5;
constexpr int32_t kKeptWho = 0x5A5A5A5A;
constexpr double kKeptWhen = -12345.5;

void CheckHeaderAt(TMemoryStream& stream, const uint8_t* data, size_t size, int64_t at) {
  THistRecord rec;
  rec.kind = kKeptKind;
  rec.who = kKeptWho;
  rec.when = kKeptWhen;
  const int32_t result = ReadRecordHeader(stream, rec, at);
  const reference::Header h = reference::HeaderAt(data, size, static_cast<size_t>(at));
  if (!h.complete) {
    Require(result == -1 && !rec.valid);
    return;
  }
  Require(result == 0 && rec.valid);
  Require(rec.marker == h.marker && rec.length == h.length && rec.position == at);
  if (h.marker == -1) {
    Require(rec.kind == h.kind && rec.who == h.who && Bits(rec.when) == h.whenBits);
  } else {
    Require(rec.kind == kKeptKind && rec.who == kKeptWho && Bits(rec.when) == Bits(kKeptWhen));
  }
}

void CheckSearchFrom(TMemoryStream& stream, const uint8_t* data, size_t size, int64_t from) {
  Require(FindNextRecord(stream, from) == reference::NextMarker(data, size, from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::vector<unsigned char>(data, data + size));
  const int64_t end = static_cast<int64_t>(size);

  // Starts around the end of the file, where the last possible marker offset lies.
  for (int64_t from = end - 5; from <= end + 1; ++from) CheckSearchFrom(stream, data, size, from);

  // Every marker in turn, each search resuming one byte after the last: this walks all stray
  // bytes between markers, so every scan chunk boundary the data gives is crossed.
  for (int64_t at = FindNextRecord(stream, 0); at >= 0; at = FindNextRecord(stream, at + 1)) {
    Require(at == reference::NextMarker(data, size, at));
    CheckHeaderAt(stream, data, size, at);
    CheckSearchFrom(stream, data, size, at + 1);
  }
  CheckSearchFrom(stream, data, size, 0);

  // The search resumed where each record ends, as the merge resumes it.
  for (const reference::Record& r : reference::WalkRecords(data, size))
    CheckSearchFrom(stream, data, size, static_cast<int64_t>(r.position + r.length));
  return 0;
}
