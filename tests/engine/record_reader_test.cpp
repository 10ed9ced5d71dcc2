#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

#include "TMemoryStream.h"
#include "h_tr2.h"
#include "history_builder.h"

using namespace testing_history;

namespace {

// The search as the format defines it: probe every offset in turn.
int64_t ProbeEachOffset(const Bytes& bytes, int64_t from) {
  for (int64_t p = from; p + 4 <= static_cast<int64_t>(bytes.size()); ++p) {
    if (bytes[p + 1] == 0xFF && bytes[p + 2] == 0xFF && bytes[p + 3] == 0xFF && bytes[p] >= 0xFD)
      return p;
  }
  return -1;
}

struct FindCase {
  const char* name;
  Bytes bytes;
  int64_t from;
  int64_t expected;
};

TEST(FindNextRecord, FindsTheFirstMarkerAtOrAfterTheStart) {
  const Bytes event = Event(1, 2, 3.0, "", "");
  const std::vector<FindCase> cases = {
      {"empty file", {}, 0, -1},
      {"three bytes", Raw({0xFF, 0xFF, 0xFF}), 0, -1},
      {"a bare event marker", Raw({0xFF, 0xFF, 0xFF, 0xFF}), 0, 0},
      {"start past the last possible marker", Raw({0xFF, 0xFF, 0xFF, 0xFF}), 1, -1},
      {"stray bytes before a record", Cat({Raw({'a', 'b', 'c'}), event}), 0, 3},
      {"special markers at odd offsets", Raw({1, 2, 0xFE, 0xFF, 0xFF, 0xFF, 9}), 0, 2},
      {"the other special marker", Raw({0, 0xFD, 0xFF, 0xFF, 0xFF}), 0, 1},
      {"near misses are not markers", Raw({0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}), 0, 1},
      {"no marker at all", Raw({0xFC, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}), 0, -1},
      {"search starts inside a record", Cat({event, event}), 1, 25},
      {"negative start is the file's start", event, -5, 0},
  };
  for (const FindCase& c : cases) {
    TMemoryStream stream(c.bytes);
    EXPECT_EQ(FindNextRecord(stream, c.from), c.expected) << c.name;
  }
}

// The search scans stray bytes in chunks; whatever the chunk boundaries, it must return what
// probing every offset returns.
TEST(FindNextRecord, AgreesWithProbingEveryOffset) {
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    Bytes bytes(1 + random() % 20000);
    // Mostly FF, so near-misses are common, with a few real markers sprinkled in.
    for (auto& b : bytes) b = (random() % 4 == 0) ? static_cast<unsigned char>(random()) : 0xFF;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == 0xFF && random() % 3) bytes[i] = 0x00;
    TMemoryStream stream(bytes);
    for (int64_t from = 0; from < static_cast<int64_t>(bytes.size()); from += 1 + random() % 97) {
      ASSERT_EQ(FindNextRecord(stream, from), ProbeEachOffset(bytes, from))
          << "round " << round << " from " << from;
    }
  }
  // A marker straddling each chunk boundary of a long run of stray zeros.
  for (size_t at : {4093u, 4094u, 4095u, 4096u, 4097u, 8189u, 8190u, 8191u, 12285u}) {
    Bytes bytes(at, 0);
    bytes.insert(bytes.end(), {0xFE, 0xFF, 0xFF, 0xFF});
    TMemoryStream stream(bytes);
    EXPECT_EQ(FindNextRecord(stream, 0), static_cast<int64_t>(at)) << at;
  }
}

TEST(ReadRecordHeader, DescribesEventAndSpecialRecords) {
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t at;
    int32_t marker;
    int32_t length;
  };
  const std::vector<Case> cases = {
      {"event without info or data", Event(1, 2, 3.0, "", ""), 0, -1, 25},
      {"event with info and data", Event(1, 2, 3.0, "abc", "0123456789"), 0, -1, 38},
      {"event after stray bytes", Cat({Raw({7, 7}), Event(1, 2, 3.0, "", "xy")}), 2, -1, 27},
      {"special of marker and length only", Special(-2, ""), 0, -2, 8},
      {"other special", Special(-3, "content"), 0, -3, 15},
      // The length is read, not checked against the file; the copy finds the shortfall.
      {"special longer than the file", SpecialHeader(-2, 1000), 0, -2, 1000},
      {"event whose data runs past the end", EventHeader(0, 500), 0, -1, 525},
      // data_length at 21 + n; a negative n inside the file reads earlier bytes as the length
      {"negative info_length inside the file", Cat({Raw({1, 0, 0, 0}), EventHeader(-25, 0)}), 4, -1,
       25 - 25 + 1},
      // 25 + n + m is a signed 32-bit sum that wraps.
      {"wrapped length", EventHeader(0, 0x7FFFFFFF), 0, -1, static_cast<int32_t>(0x80000018u)},
  };
  for (const Case& c : cases) {
    TMemoryStream stream(c.bytes);
    THistRecord rec;
    ASSERT_EQ(ReadRecordHeader(stream, rec, c.at), 0) << c.name;
    EXPECT_TRUE(rec.valid) << c.name;
    EXPECT_EQ(rec.marker, c.marker) << c.name;
    EXPECT_EQ(rec.length, c.length) << c.name;
    EXPECT_EQ(rec.position, c.at) << c.name;
  }

  TMemoryStream stream(Event(200, -42, 1234.5, "i", "d"));
  THistRecord rec;
  ASSERT_EQ(ReadRecordHeader(stream, rec, 0), 0);
  EXPECT_EQ(rec.kind, 200);
  EXPECT_EQ(rec.who, -42);
  EXPECT_EQ(rec.when, 1234.5);
}

TEST(ReadRecordHeader, SpecialRecordKeepsTheEventFieldsItFinds) {
  TMemoryStream stream(Cat({Event(9, 99, 9.5, "", ""), Special(-3, "abc")}));
  THistRecord rec;
  ASSERT_EQ(ReadRecordHeader(stream, rec, 0), 0);
  ASSERT_EQ(ReadRecordHeader(stream, rec, 25), 0);
  EXPECT_EQ(rec.marker, -3);
  EXPECT_EQ(rec.length, 11);
  EXPECT_EQ(rec.position, 25);
  EXPECT_EQ(rec.kind, 9);
  EXPECT_EQ(rec.who, 99);
  EXPECT_EQ(rec.when, 9.5);
}

TEST(ReadRecordHeader, HeaderCutOffIsNoRecord) {
  const Bytes event = Event(1, 2, 3.0, "abc", "0123456789");
  // Every cut inside the header fields: marker, kind, who, when, info_length, info, data_length.
  for (size_t cut = 0; cut < 28; ++cut) {
    TMemoryStream stream(Bytes(event.begin(), event.begin() + cut));
    THistRecord rec;
    rec.valid = true;
    EXPECT_EQ(ReadRecordHeader(stream, rec, 0), -1) << "cut at " << cut;
    EXPECT_FALSE(rec.valid) << "cut at " << cut;
  }
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"bare marker", Raw({0xFF, 0xFF, 0xFF, 0xFF})},
      {"special without its length", Raw({0xFE, 0xFF, 0xFF, 0xFF, 8, 0})},
      {"info_length past the end", EventHeader(1000, 0)},
      {"info_length before the start", EventHeader(-22, 0)},
      {"most negative info_length", EventHeader(INT32_MIN, 0)},
  };
  for (const auto& [name, bytes] : cases) {
    TMemoryStream stream(bytes);
    THistRecord rec;
    EXPECT_EQ(ReadRecordHeader(stream, rec, 0), -1) << name;
    EXPECT_FALSE(rec.valid) << name;
  }
}

// A stream whose plain reads hand out at most three bytes at a time, as a plain read may
// anywhere but at the end.
class TrickleStream final : public TStream {
 public:
  explicit TrickleStream(const Bytes& bytes) : inner_(bytes) {}
  int64_t Size() override { return inner_.Size(); }
  int64_t Position() const override { return inner_.Position(); }
  void SetPosition(int64_t position) override { inner_.SetPosition(position); }
  size_t Read(void* buffer, size_t count) override {
    return inner_.Read(buffer, std::min<size_t>(count, 3));
  }
  void WriteBuffer(const void* buffer, size_t count) override { inner_.WriteBuffer(buffer, count); }
  std::string Name() const override { return "trickle"; }

 private:
  TMemoryStream inner_;
};

TEST(ReadRecordHeader, ShortPlainReadsBeforeTheEndCutNothing) {
  const Bytes file =
      Cat({Event(5, 6, 7.0, "info", "data"), Special(-2, "s"), EventHeader(-8, 3), Raw({0, 0, 0})});
  for (int64_t at : {0, 33, 42}) {
    TMemoryStream whole(file);
    TrickleStream trickle(file);
    THistRecord a, b;
    ASSERT_EQ(ReadRecordHeader(whole, a, at), 0) << at;
    ASSERT_EQ(ReadRecordHeader(trickle, b, at), 0) << at;
    EXPECT_EQ(std::tie(a.marker, a.kind, a.who, a.when, a.length, a.position),
              std::tie(b.marker, b.kind, b.who, b.when, b.length, b.position))
        << at;
  }
  TrickleStream cut(Bytes(file.begin(), file.begin() + 20));
  THistRecord rec;
  EXPECT_EQ(ReadRecordHeader(cut, rec, 0), -1);
}

}  // namespace
