#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "support/history_builder.h"
#include "support/unreliable_streams.h"

using namespace testing_history;
using testing_streams::DamagedStream;
using testing_streams::TrickleStream;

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
    TrickleStream trickle(bytes);  // short plain reads must not change the answer
    for (int64_t from = 0; from < static_cast<int64_t>(bytes.size()); from += 1 + random() % 97) {
      const int64_t expected = ProbeEachOffset(bytes, from);
      ASSERT_EQ(FindNextRecord(stream, from), expected) << "round " << round << " from " << from;
      ASSERT_EQ(FindNextRecord(trickle, from), expected) << "round " << round << " from " << from;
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

// An event whose data_length says `dataLength`, after `info`.
Bytes EventWithDataLength(const std::string& info, int32_t dataLength, const std::string& data) {
  Bytes bytes = Event(1, 2, 3.0, info, data);
  history_format::SetLength(bytes, 21 + info.size(), dataLength);
  return bytes;
}

TEST(ReadRecordHeader, DescribesEventAndSpecialRecords) {
  constexpr int32_t kSpecial = -1;  // dataAt is an event's field only
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t at;
    int32_t marker;
    int32_t length;
    int32_t dataAt;
  };
  const std::vector<Case> cases = {
      {"event without info or data", Event(1, 2, 3.0, "", ""), 0, -1, 25, 25},
      {"event with info and data", Event(1, 2, 3.0, "abc", "0123456789"), 0, -1, 38, 28},
      {"event after stray bytes", Cat({Raw({7, 7}), Event(1, 2, 3.0, "", "xy")}), 2, -1, 27, 25},
      {"special of marker and length only", Special(-2, ""), 0, -2, 8, kSpecial},
      {"other special", Special(-3, "content"), 0, -3, 15, kSpecial},
      // The length is read, not checked against the file; the copy finds the shortfall.
      {"special longer than the file", SpecialHeader(-2, 1000), 0, -2, 1000, kSpecial},
      {"event whose data runs past the end", EventHeader(0, 500), 0, -1, 525, 25},
      // data_length at 21 + n; a negative n inside the file reads earlier bytes as the length,
      // and the data the duplicate test compares is then everything after `when`.
      {"negative info_length inside the file", Cat({Raw({1, 0, 0, 0}), EventHeader(-25, 0)}), 4, -1,
       25 - 25 + 1, 17},
      // A negative data_length leaves data_length's own field outside the record.
      {"negative data_length", EventWithDataLength("abcdef", -2, "xy"), 0, -1, 29, 17},
      {"data_length of its own field's length only", EventWithDataLength("abc", 0, ""), 0, -1, 28,
       28},
      // 25 + n + m is a signed 32-bit sum that wraps.
      {"wrapped length", EventHeader(0, 0x7FFFFFFF), 0, -1, static_cast<int32_t>(0x80000018u), 17},
  };
  for (const Case& c : cases) {
    TMemoryStream stream(c.bytes);
    THistRecord rec;
    ASSERT_EQ(ReadRecordHeader(stream, rec, c.at), 0) << c.name;
    EXPECT_TRUE(rec.valid) << c.name;
    EXPECT_EQ(rec.marker, c.marker) << c.name;
    EXPECT_EQ(rec.length, c.length) << c.name;
    EXPECT_EQ(rec.position, c.at) << c.name;
    if (c.dataAt != kSpecial) {
      EXPECT_EQ(rec.dataAt, c.dataAt) << c.name;
    }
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
  EXPECT_EQ(rec.dataAt, 25);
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

// A plain read may return fewer bytes than asked anywhere before the end: near the end of the
// file as well as far from it, every byte the size promises must still be taken.
TEST(ReadRecordHeader, ShortPlainReadsBeforeTheEndCutNothing) {
  const Bytes file = Cat({Event(5, 6, 7.0, "info", "data"), Special(-2, "s"), EventHeader(-8, 3),
                          Raw({0, 0, 0}), Special(-3, ""), EventHeader(0, 0)});
  // Every prefix of the file, and in it every offset a marker starts at: headers far from the
  // end, headers that end exactly at the end, and headers the end cuts off.
  for (size_t size = 0; size <= file.size(); ++size) {
    const Bytes bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    for (int64_t at = 0; (at = ProbeEachOffset(bytes, at)) >= 0; ++at) {
      TMemoryStream whole(bytes);
      TrickleStream trickle(bytes);
      THistRecord a, b;
      const int32_t result = ReadRecordHeader(whole, a, at);
      ASSERT_EQ(ReadRecordHeader(trickle, b, at), result) << size << " bytes, at " << at;
      EXPECT_EQ(std::tie(a.valid, a.marker, a.kind, a.who, a.when, a.length, a.position, a.dataAt),
                std::tie(b.valid, b.marker, b.kind, b.who, b.when, b.length, b.position, b.dataAt))
          << size << " bytes, at " << at;
    }
  }
  // The last two records, whose headers end 33 bytes and 0 bytes before the end.
  TrickleStream trickle(file);
  THistRecord rec;
  ASSERT_EQ(ReadRecordHeader(trickle, rec, 70), 0);
  EXPECT_EQ(std::tie(rec.marker, rec.length), std::make_tuple(-3, 8));
  ASSERT_EQ(ReadRecordHeader(trickle, rec, 78), 0);
  EXPECT_EQ(std::tie(rec.marker, rec.length), std::make_tuple(-1, 25));
}

struct TFound {
  int64_t position;
  int32_t marker;
  int32_t length;
  bool operator==(const TFound&) const = default;
};

// The records of a file as the merge finds them, one after another, into `found`.
void Walk(TStream& stream, std::vector<TFound>& found) {
  for (int64_t p = 0; (p = FindNextRecord(stream, p)) >= 0;) {
    THistRecord rec;
    if (ReadRecordHeader(stream, rec, p) != 0) return;
    found.push_back({p, rec.marker, rec.length});
    p += std::max(rec.length, 1);
  }
}

// The end of the file is where its size says: a read that fails before it, or gets nothing
// there, is a failure for the caller, never the end of the records. Walked with the damage at
// every byte of a file in turn: the walk finds what it finds undamaged, up to an EReadError,
// and it must fail wherever the damage hides part of a header.
TEST(RecordReader, AReadThatFailsIsNotTheEndOfTheFile) {
  const Bytes event = Event(1, 2, 3.0, std::string(300, 'i'), "data");
  Bytes stray(5000, 0);  // longer than the search reads at a time
  for (size_t i = 7; i < stray.size(); i += 61) stray[i] = 0xFF;
  // Records found by a probe at their first byte, stray bytes the search scans, and a header
  // the end cuts off.
  const Bytes file = Cat({event, Special(-2, "s"), Event(4, 5, 6.0, "", "x"), stray,
                          Event(7, 8, 9.0, "abc", "y"), Bytes(event.begin(), event.begin() + 15)});
  std::vector<TFound> records;
  TMemoryStream whole(file);
  Walk(whole, records);
  ASSERT_EQ(records.size(), 4u);

  // The bytes a header occupies: its fixed fields and data_length; of the cut header, the
  // fields before the end: marker, kind and who.
  std::vector<bool> inHeader(file.size(), false);
  const auto mark = [&](int64_t from, int64_t count) {
    for (int64_t i = from; i < from + count; ++i) inHeader[static_cast<size_t>(i)] = true;
  };
  for (const TFound& r : records) {
    if (r.marker == -1) {
      mark(r.position, 21);
      int32_t infoLength;
      std::memcpy(&infoLength, &file[static_cast<size_t>(r.position) + 17], 4);
      mark(r.position + 21 + infoLength, 4);
    } else {
      mark(r.position, 8);
    }
  }
  mark(static_cast<int64_t>(file.size()) - 15, 9);

  for (const auto damage : {DamagedStream::Damage::kReadFails, DamagedStream::Damage::kEndsEarly}) {
    for (int64_t bad = 0; bad < static_cast<int64_t>(file.size()); ++bad) {
      DamagedStream stream(file, bad, damage);
      std::vector<TFound> found;
      bool failed = false;
      try {
        Walk(stream, found);
      } catch (const EReadError&) {
        failed = true;
      }
      const bool prefix =
          found.size() <= records.size() && std::equal(found.begin(), found.end(), records.begin());
      ASSERT_TRUE(prefix) << "damage at " << bad;
      if (!failed) {
        ASSERT_EQ(found, records) << "damage at " << bad << " passed for the end";
      }
      if (inHeader[static_cast<size_t>(bad)]) {
        ASSERT_TRUE(failed) << "damage at " << bad << ", in a header";
      }
    }
  }
}

}  // namespace
