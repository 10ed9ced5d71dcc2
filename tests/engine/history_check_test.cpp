#include "engine/history_check.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "support/reference_walker.h"
#include "tools/history_generator.h"

using history_gen::Bytes;
using history_gen::HistoryFile;
using history_gen::HistoryGenerator;
using history_gen::PairShape;
using history_gen::PlannedRecord;

namespace {

THistoryCheck Check(const Bytes& bytes) {
  TMemoryStream stream(bytes);
  return CheckHistory(stream);
}

// What a check must say of a file whose records are `records` (in file order), the bytes
// after `recordsEnd` being counted apart: the gaps between the records are its stray bytes,
// the events' stamps give the first and last stamp, and those that are not numbers or go
// backwards.
void ExpectAccount(const THistoryCheck& check, const std::vector<PlannedRecord>& records,
                   int64_t recordsEnd, const std::string& what) {
  int64_t events = 0, specials = 0, notANumber = 0, backwards = 0;
  std::vector<TStrayBytes> gaps;
  int64_t strayBytes = 0, end = 0;
  std::vector<double> stamps;
  const auto gap = [&](int64_t from, int64_t to) {
    if (to <= from) return;
    gaps.push_back({from, to - from});
    strayBytes += to - from;
  };
  for (const PlannedRecord& r : records) {
    gap(end, r.position);
    end = r.position + r.length;
    if (r.marker != -1) {
      ++specials;
      continue;
    }
    ++events;
    if (std::isnan(r.when)) {
      ++notANumber;
    } else {
      if (!stamps.empty() && r.when < stamps.back()) ++backwards;
      stamps.push_back(r.when);
    }
  }
  gap(end, recordsEnd);

  EXPECT_EQ(check.events, events) << what;
  EXPECT_EQ(check.specials, specials) << what;
  EXPECT_EQ(check.notANumber, notANumber) << what;
  EXPECT_EQ(check.backwards, backwards) << what;
  ASSERT_EQ(check.stamped, !stamps.empty()) << what;
  if (check.stamped) {
    EXPECT_EQ(std::bit_cast<uint64_t>(check.firstWhen), std::bit_cast<uint64_t>(stamps.front()))
        << what;
    EXPECT_EQ(std::bit_cast<uint64_t>(check.lastWhen), std::bit_cast<uint64_t>(stamps.back()))
        << what;
  }
  EXPECT_EQ(check.strayBytes, strayBytes) << what;
  EXPECT_EQ(check.strayStretches, static_cast<int64_t>(gaps.size())) << what;
  ASSERT_EQ(check.firstStray.size(), std::min(gaps.size(), kStrayStretchesShown)) << what;
  for (size_t i = 0; i < check.firstStray.size(); ++i) {
    EXPECT_EQ(check.firstStray[i].position, gaps[i].position) << what << ", stretch " << i;
    EXPECT_EQ(check.firstStray[i].length, gaps[i].length) << what << ", stretch " << i;
  }
}

// The generator's files are whole, with or without stray bytes between their records, and the
// check finds exactly the records it wrote.
TEST(CheckHistory, FindsWhatTheGeneratorWrote) {
  const struct {
    const char* name;
    PairShape shape;
  } cases[] = {
      {"plain", {.targetBytes = 48 * 1024}},
      {"a chat", {.targetBytes = 48 * 1024, .chat = true}},
      {"stray bytes between records", {.targetBytes = 48 * 1024, .strayShare = 0.2}},
      {"stray bytes before the first record",
       {.targetBytes = 8 * 1024, .strayShare = 0.01, .strayPrefix = 5000}},
  };
  HistoryGenerator generator(77);
  for (const auto& c : cases) {
    const HistoryFile file = generator.MakePair(c.shape).target;
    const THistoryCheck check = Check(file.bytes);
    EXPECT_EQ(check.size, static_cast<int64_t>(file.bytes.size())) << c.name;
    EXPECT_EQ(check.end, THistoryEnd::kWhole) << c.name;
    EXPECT_EQ(check.shortMarkers, 0) << c.name;
    ExpectAccount(check, file.records, static_cast<int64_t>(file.bytes.size()), c.name);
    EXPECT_EQ(check.AnythingWrong(), check.strayBytes > 0) << c.name;
  }
}

// Tells the records a merge writes of its target, with where they stand in it.
class TKeptRecords final : public TMergeObserver {
 public:
  void RecordTaken(TStream&, const THistRecord&) override { ADD_FAILURE() << "b is empty"; }
  void RecordKept(TStream&, const THistRecord& rec) override {
    kept.push_back({rec.position, rec.marker, rec.kind, rec.who, rec.when, rec.length});
  }
  std::vector<PlannedRecord> kept;
};

struct TEnd {
  THistoryEnd end;
  int64_t at;
  int32_t length;
};

// How the records of the file end, by the format's plain reading: at the first record met
// that is cut off by the end of the file or runs past it.
TEnd EndOfRecords(const Bytes& bytes) {
  const int64_t size = static_cast<int64_t>(bytes.size());
  for (int64_t from = 0;;) {
    const int64_t at = reference::NextMarker(bytes.data(), bytes.size(), from);
    if (at < 0) return {THistoryEnd::kWhole, -1, 0};
    const reference::Header h = reference::HeaderAt(bytes.data(), bytes.size(), at);
    const bool event = h.marker == -1;
    if (!h.complete) {
      // An event's fields up to info_length are 21 bytes, a special's header 8.
      const bool fieldsCut = at + (event ? 21 : 8) > size;
      return {fieldsCut ? THistoryEnd::kHeaderCut : THistoryEnd::kInfoOutside, at, 0};
    }
    if (h.length < (event ? 25 : 8)) {
      from = at + 1;
    } else if (h.length > size - at) {
      return {THistoryEnd::kPastEnd, at, h.length};
    } else {
      from = at + h.length;
    }
  }
}

// A generated file with one kind of damage, drawn at random.
Bytes Damaged(const Bytes& whole, std::mt19937& random) {
  Bytes bytes = whole;
  const auto at = [&](size_t bound) { return static_cast<size_t>(random() % (bound + 1)); };
  const auto put32 = [&](size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
      bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
  };
  switch (random() % 6) {
    case 0:  // cut anywhere, as by a full disk or a copy that stopped
      bytes.resize(at(bytes.size()));
      break;
    case 1:  // a few bytes overwritten, markers and lengths among them
      for (int i = static_cast<int>(random() % 4); i >= 0; --i) {
        bytes[at(bytes.size() - 1)] = static_cast<unsigned char>(random());
      }
      break;
    case 2: {  // stray bytes put in, with FF bytes enough to make a marker now and then
      Bytes stray(1 + random() % 40);
      for (auto& b : stray) b = static_cast<unsigned char>(random() % 3 == 0 ? 0xFF : random());
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at(bytes.size())), stray.begin(),
                   stray.end());
      break;
    }
    case 3: {  // a marker with a length of any size put in
      const size_t p = at(bytes.size());
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(p), 8, 0);
      put32(p, random() % 2 ? 0xFFFFFFFFu : 0xFFFFFFFEu);
      put32(p + 4, random() % 2 ? random() % 64 : random());
      break;
    }
    case 4: {  // over the first event from some offset on, a stamp not a number or far back
      const double when = random() % 2 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
      const uint64_t bits = std::bit_cast<uint64_t>(when);
      for (size_t p = at(bytes.size()); p + 17 <= bytes.size(); ++p) {
        if (bytes[p] == 0xFF && bytes[p + 1] == 0xFF && bytes[p + 2] == 0xFF &&
            bytes[p + 3] == 0xFF) {
          put32(p + 9, static_cast<uint32_t>(bits));
          put32(p + 13, static_cast<uint32_t>(bits >> 32));
          break;
        }
      }
      break;
    }
    case 5:  // a length field made to point far past the end
      put32(at(bytes.size() - 1) & ~size_t{3}, 0x7FFFFF00u);
      break;
  }
  return bytes;
}

// What the check says of a file is what a merge does with it: the merge writes the records the
// check counts, where it finds them, drops the bytes it calls stray and the record it calls cut
// off with all after it, and fails on the record it says runs past the end.
TEST(CheckHistory, AccountsForWhatAMergeWritesOfTheFile) {
  HistoryGenerator generator(5);
  std::mt19937 random(2024);
  int pastEnd = 0, cut = 0, infoOutside = 0, stray = 0, notANumber = 0, backwards = 0;
  int shortOnes = 0;
  for (int i = 0; i < 600; ++i) {
    const HistoryFile whole = generator.MakeFile(2 * 1024);
    const Bytes bytes = Damaged(whole.bytes, random);
    const std::string what = "case " + std::to_string(i);
    const THistoryCheck check = Check(bytes);

    TMemoryStream a(bytes), b, out;
    TKeptRecords kept;
    bool failed = false;
    try {
      MergeHistories(a, b, out, kept);
    } catch (const EReadError&) {
      failed = true;
    }
    const TEnd expectedEnd = EndOfRecords(bytes);
    EXPECT_EQ(check.end, expectedEnd.end) << what;
    EXPECT_EQ(check.endAt, expectedEnd.at) << what;
    EXPECT_EQ(check.endLength, expectedEnd.length) << what;
    EXPECT_EQ(failed, check.end == THistoryEnd::kPastEnd) << what;
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t recordsEnd = expectedEnd.end == THistoryEnd::kWhole ? size : expectedEnd.at;
    ExpectAccount(check, kept.kept, recordsEnd, what);
    if (!failed) {
      EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), recordsEnd - check.strayBytes) << what;
    }
    EXPECT_EQ(check.AnythingWrong(), check.strayBytes > 0 || check.end != THistoryEnd::kWhole ||
                                         check.notANumber > 0 || check.backwards > 0)
        << what;
    pastEnd += check.end == THistoryEnd::kPastEnd;
    cut += check.end == THistoryEnd::kHeaderCut;
    infoOutside += check.end == THistoryEnd::kInfoOutside;
    stray += check.strayBytes > 0;
    notANumber += check.notANumber > 0;
    backwards += check.backwards > 0;
    shortOnes += check.shortMarkers > 0;
  }
  // Every kind of damage was met, so that each rule above was put to the test.
  EXPECT_GT(pastEnd, 0);
  EXPECT_GT(cut, 0);
  EXPECT_GT(infoOutside, 0);
  EXPECT_GT(stray, 0);
  EXPECT_GT(notANumber, 0);
  EXPECT_GT(backwards, 0);
  EXPECT_GT(shortOnes, 0);
}

}  // namespace
