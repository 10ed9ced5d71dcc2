#include <gtest/gtest.h>
#include <cmath>

#include <limits>
#include <random>
#include <string>
#include <tuple>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "support/history_builder.h"
#include "support/merged_bytes.h"
#include "support/reference_walker.h"
#include "support/unreliable_streams.h"

using namespace testing_history;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Events of one conversation. e1 and e3 have the same kind, who and length but other data, so
// neither is the other's duplicate; e0, e2 and e4 differ from the others in kind or who too.
const Bytes e0 = Event(4, 400, 0.5, "", "zeroth");
const Bytes e1 = Event(1, 100, 1.0, "", "first");
const Bytes e2 = Event(1, 200, 2.0, "", "second");
const Bytes e3 = Event(1, 100, 3.0, "", "third");
const Bytes e4 = Event(2, 100, 4.0, "i", "fourth");
const Bytes longEvent = Event(3, 300, 2.5, std::string(3000, 'i'), std::string(5000, 'd'));
const Bytes bare = Event(1, 1, 1.0, "", "");  // exactly the 25 bytes of an event's header
const Bytes sA = Special(-2, "special of A");
const Bytes sB = Special(-3, "special of B");
// Specials as long as sA that differ from it in one content byte, or in the marker alone.
const Bytes sAOtherByte = Special(-2, "special of a");
const Bytes sAOtherMarker = Special(-3, "special of A");
// Specials longer than the engine's 2048-byte buffers, differing in their very last byte.
const Bytes longSpecial = Special(-3, std::string(5000, 's') + "x");
const Bytes longSpecialOtherEnd = Special(-3, std::string(5000, 's') + "y");

Bytes Repeat(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Cut(const Bytes& bytes, size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// Mostly FF bytes, so markers and near-misses of every kind are common.
Bytes RandomBytes(unsigned seed, size_t size) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out) b = random() % 3 ? static_cast<unsigned char>(random()) : 0xFF;
  return out;
}

// The records the plain reference reading finds, back to back: what a merge with an empty
// other side must write.
Bytes FoundRecords(const Bytes& bytes) {
  Bytes out;
  for (const auto& r : reference::WalkRecords(bytes.data(), bytes.size())) {
    if (!r.pastEnd)
      out.insert(out.end(), bytes.begin() + r.position, bytes.begin() + r.position + r.length);
  }
  return out;
}

bool EndsInARecordPastItsEnd(const Bytes& bytes) {
  const auto records = reference::WalkRecords(bytes.data(), bytes.size());
  return !records.empty() && records.back().pastEnd;
}

int32_t FoundCount(const Bytes& bytes) {
  return static_cast<int32_t>(reference::WalkRecords(bytes.data(), bytes.size()).size());
}

enum class Failure { kNone, kReadError };

struct MergeCase {
  std::string name;
  Bytes a;
  Bytes b;
  Bytes expected;  // the output, when the merge finishes
  int32_t added;
  Failure failure = Failure::kNone;  // kReadError: the merge ends with EReadError instead
};

std::vector<MergeCase> MergeCases() {
  const Failure kReadError = Failure::kReadError;
  // An event whose info_length of -16 makes data_length its `who` (100): 109 bytes, compared
  // from the byte after the stamp.
  const auto negativeInfo = [](double when, char last) {
    return Cat({EventHeader(-16, 0, 1, 100, when), Bytes(83, 'z'), Raw({last})});
  };
  std::vector<MergeCase> cases = {
      // Time order and the duplicate test.
      {"A empty", {}, Cat({e1, e2}), Cat({e1, e2}), 2},
      {"B empty", Cat({e1, e2}), {}, Cat({e1, e2}), 0},
      {"both empty", {}, {}, {}, 0},
      {"identical", Cat({e1, e2, e3}), Cat({e1, e2, e3}), Cat({e1, e2, e3}), 0},
      {"B fills a gap", Cat({e1, e3}), Cat({e1, e2, e3}), Cat({e1, e2, e3}), 1},
      {"long record inserted", Cat({e1, e3}), Cat({longEvent}), Cat({e1, longEvent, e3}), 1},
      {"all of B later", Cat({e1, e2}), Cat({e3, e4}), Cat({e1, e2, e3, e4}), 2},
      {"all of B earlier", Cat({e3, e4}), Cat({e0, e2}), Cat({e0, e2, e3, e4}), 2},
      {"equal stamps, different events: B first", Event(1, 1, 5.0, "", "a"),
       Event(1, 2, 5.0, "", "b"), Cat({Event(1, 2, 5.0, "", "b"), Event(1, 1, 5.0, "", "a")}), 1},
      {"the same event is a duplicate, whatever its info", Event(1, 1, 5.0, "x", "aa"),
       Event(1, 1, 5.0, "i", "aa"), Event(1, 1, 5.0, "x", "aa"), 0},
      {"the same text, earlier in B, is another message", Event(1, 1, 5.0, "", "aa"),
       Event(1, 1, 3.0, "", "aa"), Cat({Event(1, 1, 3.0, "", "aa"), Event(1, 1, 5.0, "", "aa")}),
       1},
      {"the same event, later in B, is not", Event(1, 1, 3.0, "", "aa"), Event(1, 1, 5.0, "", "aa"),
       Cat({Event(1, 1, 3.0, "", "aa"), Event(1, 1, 5.0, "", "aa")}), 1},
      {"an earlier event of the same shape with other data is not", Event(1, 1, 5.0, "", "aa"),
       Event(1, 1, 3.0, "", "bb"), Cat({Event(1, 1, 3.0, "", "bb"), Event(1, 1, 5.0, "", "aa")}),
       1},
      {"negative info_length, the same bytes after the stamp: a duplicate", negativeInfo(5.0, 'z'),
       negativeInfo(5.0, 'z'), negativeInfo(5.0, 'z'), 0},
      {"negative info_length, another last byte: not one", negativeInfo(5.0, 'z'),
       negativeInfo(5.0, 'y'), Cat({negativeInfo(5.0, 'y'), negativeInfo(5.0, 'z')}), 1},
      {"a long record is copied whole", Event(1, 1, 1.0, std::string(1 << 20, 'i'), "d"), e2,
       Cat({Event(1, 1, 1.0, std::string(1 << 20, 'i'), "d"), e2}), 1},
      // NaN compares false, so A's record goes first and nothing is dropped as a duplicate.
      {"NaN in A: A goes first", Event(1, 1, kNaN, "", ""), e1,
       Cat({Event(1, 1, kNaN, "", ""), e1}), 1},
      {"NaN in B: A goes first", e1, Event(1, 1, kNaN, "", ""),
       Cat({e1, Event(1, 1, kNaN, "", "")}), 1},
      {"NaN stamps on both sides", Event(1, 1, kNaN, "", "x"), Event(1, 1, kNaN, "", "y"),
       Cat({Event(1, 1, kNaN, "", "x"), Event(1, 1, kNaN, "", "y")}), 1},
      {"infinite stamps are ordered", Event(1, 1, kInf, "", "a"), Event(2, 2, -kInf, "", "b"),
       Cat({Event(2, 2, -kInf, "", "b"), Event(1, 1, kInf, "", "a")}), 1},
      {"the same event at equal infinite stamps is a duplicate", Event(1, 1, kInf, "", "a"),
       Event(1, 1, kInf, "", "a"), Event(1, 1, kInf, "", "a"), 0},

      // Special records.
      {"specials on both sides, A's first", Cat({sA, e1}), Cat({sB, e2}), Cat({sA, sB, e1, e2}), 2},
      {"special written before a waiting event", Cat({e1, sA, e3}), Cat({e2}),
       Cat({e1, sA, e2, e3}), 1},
      {"B's specials are counted after A ends", Cat({e1}), Cat({e1, sB, sB}), Cat({e1, sB, sB}), 2},
      {"the same special on both sides is written once", Cat({sA, e1}), Cat({sA, e2}),
       Cat({sA, e1, e2}), 1},
      {"the same long special on both sides is written once", Cat({e1, longSpecial}),
       Cat({e1, longSpecial}), Cat({e1, longSpecial}), 0},
      {"specials of one length differing in a byte are both written", sA, sAOtherByte,
       Cat({sA, sAOtherByte}), 1},
      {"specials differing in the marker alone are both written", sA, sAOtherMarker,
       Cat({sA, sAOtherMarker}), 1},
      {"long specials differing in their last byte are both written", longSpecial,
       longSpecialOtherEnd, Cat({longSpecial, longSpecialOtherEnd}), 1},
      {"B's special meeting an event of A is written, though A holds it later", Cat({e1, sA}),
       Cat({sA, e1}), Cat({sA, e1, sA}), 1},

      // Damaged records: cut off, too short for their header, or running past the end.
      {"cut header at the end of B is dropped", Cat({e1}), Cat({e2, Cut(e3, 20)}), Cat({e1, e2}),
       1},
      {"stray bytes in A disappear", Cat({Raw({'j', 'u', 'n', 'k'}), e1, Raw({0, 0x7F}), e3}),
       Cat({e2}), Cat({e1, e2, e3}), 1},
      // A header whose data_length lies past the end is cut off: it finishes its input, and
      // the records after it are never reached.
      {"huge info_length", Cat({e1, EventHeader(kMax - 30, 0), e2}), {}, e1, 0},
      {"info_length pointing before the file", Cat({EventHeader(-1000, 0), e1}), e2, e2, 1},
      {"most negative info_length", e1, Cat({EventHeader(kMin, kMin), e2}), e1, 0},
      // A length that is whole but runs past the end of the file fails the copy.
      {"huge data_length in A", Cat({e1, EventHeader(0, kMax - 25)}), {}, {}, 0, kReadError},
      {"huge block_length in B", e1, Cat({e2, SpecialHeader(-2, kMax)}), {}, 0, kReadError},
      {"B's record body past the end of B", e1, Cat({e2, EventHeader(0, 500)}), {}, 0, kReadError},
      {"B's copy of A's special, cut short by the end of B",
       Cat({SpecialHeader(-2, 20), Bytes(12, 'c')}),
       Cat({SpecialHeader(-2, 20), Bytes(5, 'c')}),
       {},
       0,
       kReadError},
      // Lengths shorter than the record's own header are stray bytes, not records: the search
      // moves on past them.
      {"zero-length special", Cat({SpecialHeader(-2, 0), e1}), {}, e1, 0},
      {"negative-length special", Cat({e1, SpecialHeader(-3, kMin), e3}), {}, Cat({e1, e3}), 0},
      {"special shorter than its header", Cat({SpecialHeader(-2, 7), e1}),
       Cat({SpecialHeader(-3, 1)}), e1, 0},
      {"event shorter than its header", {}, Cat({EventHeader(-4, 0), e2}), e2, 1},
      {"event whose length wrapped", Cat({EventHeader(0, 0x7FFFFFFF), e1}), {}, e1, 0},
      {"most negative lengths sum below the header", Cat({EventHeader(0, kMin), e1}), e2,
       Cat({e1, e2}), 1},
      // Back-to-back markers describe lengths below the header size, or cut headers, only.
      {"only event markers", Repeat(Raw({0xFF, 0xFF, 0xFF, 0xFF}), 100), {}, {}, 0},
      {"only special markers",
       Repeat(Raw({0xFE, 0xFF, 0xFF, 0xFF}), 100),
       Repeat(Raw({0xFD, 0xFF, 0xFF, 0xFF}), 100),
       {},
       0},
      {"mixed markers", Repeat(Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}), 50), e1, e1,
       1},
  };
  // Every file too short to hold a whole header, on either side (the empty ones are above).
  for (size_t size = 1; size < bare.size(); ++size) {
    cases.push_back({"A of " + std::to_string(size) + " bytes", Cut(bare, size), e1, e1, 1});
    cases.push_back({"B of " + std::to_string(size) + " bytes", e1, Cut(bare, size), e1, 0});
  }
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const Bytes noise = RandomBytes(seed, 1000 * seed);
    const Failure failure = EndsInARecordPastItsEnd(noise) ? kReadError : Failure::kNone;
    cases.push_back({"random bytes as A, seed " + std::to_string(seed),
                     noise,
                     {},
                     FoundRecords(noise),
                     0,
                     failure});
    cases.push_back({"random bytes as B, seed " + std::to_string(seed),
                     {},
                     noise,
                     FoundRecords(noise),
                     FoundCount(noise),
                     failure});
  }
  return cases;
}

TEST(MergeHistories, WritesWhatTheCaseTableExpects) {
  for (const MergeCase& c : MergeCases()) {
    SCOPED_TRACE(c.name);
    TMemoryStream a(c.a), b(c.b), out;
    if (c.failure == Failure::kReadError) {
      EXPECT_THROW(MergeHistories(a, b, out), EReadError);
      continue;
    }
    int32_t added = -1;
    EXPECT_NO_THROW(added = MergeHistories(a, b, out));
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(out.Bytes(), c.expected);
  }
}

using testing_history::Merge;
using testing_history::TMerged;

// Two copies of one history, as two computers hold it: a shared past with specials in it,
// then each side's own records, interleaved in time.
TEST(MergeHistories, TwoCopiesOfOneHistoryTakeOnlyWhatEachSideAdds) {
  const Bytes shared = Cat({Special(-2, "profile"), e1, e2, Special(-3, "settings"), e3});
  const Bytes t1 = Event(1, 100, 5.0, "", "the target's own");
  const Bytes tS = Special(-2, "the target's mark");
  const Bytes t2 = Event(2, 200, 7.0, "", "the target's last");
  const Bytes s1 = Event(1, 200, 4.0, "", "the source's own");
  const Bytes sS = Special(-3, "the source's mark");
  const Bytes s2 = Event(2, 100, 6.0, "", "the source's last");
  const Bytes target = Cat({shared, t1, tS, t2});
  const Bytes source = Cat({shared, s1, sS, s2});
  const Bytes both = Cat({shared, s1, sS, t1, tS, s2, t2});

  const TMerged first = Merge(target, source);
  EXPECT_EQ(first.added, 3);  // the source's own, and nothing of the shared past
  EXPECT_EQ(first.bytes, both);
  const TMerged rerun = Merge(first.bytes, source);
  EXPECT_EQ(rerun.added, 0);
  EXPECT_EQ(rerun.bytes, both);
  const TMerged back = Merge(source, first.bytes);
  EXPECT_EQ(back.added, 3);  // the target's own
  EXPECT_EQ(back.bytes, both);
  const TMerged forth = Merge(first.bytes, back.bytes);
  EXPECT_EQ(forth.added, 0);
  EXPECT_EQ(forth.bytes, both);
}

// Where both sides' own records start with a special of their own, the two specials meet in
// the first merge, and in every later one the source's meets the target's before its own
// copy. It waits for all of the target's specials of that gap, so no run writes it twice. Each
// side keeps its own specials of the gap first, so the two files then hold the same records
// with that gap's specials in two orders, and stay so.
TEST(MergeHistories, OwnSpecialsOfBothSidesInOneGapAreWrittenOnce) {
  const Bytes shared = Cat({e1, Special(-2, "profile"), e2});
  const Bytes tS = Special(-2, "the target's mark");
  const Bytes sS = Special(-3, "the source's mark");
  const Bytes target = Cat({shared, tS, e3});
  const Bytes source = Cat({shared, sS, e3});
  const TMerged first = Merge(target, source);
  EXPECT_EQ(first.added, 1);
  EXPECT_EQ(first.bytes, Cat({shared, tS, sS, e3}));
  const TMerged rerun = Merge(first.bytes, source);
  EXPECT_EQ(rerun.added, 0);
  EXPECT_EQ(rerun.bytes, first.bytes);
  const TMerged back = Merge(source, first.bytes);
  EXPECT_EQ(back.added, 1);
  EXPECT_EQ(back.bytes, Cat({shared, sS, tS, e3}));
  EXPECT_EQ(Merge(back.bytes, first.bytes).bytes, back.bytes);
  EXPECT_EQ(Merge(first.bytes, back.bytes).bytes, first.bytes);
}

// The specials of one gap, the stretch of the output since the last event written: B's
// special waits while A writes specials, and is dropped where it is one of A's in the gap.
std::vector<MergeCase> GapCases() {
  const Bytes s1 = Special(-2, "one");
  const Bytes s2 = Special(-3, "two");
  const Bytes s3 = Special(-2, "three");
  const Bytes s4 = Special(-2, "four!");  // as long as s3 and s5, other bytes
  const Bytes s5 = Special(-2, "five!");
  // More of A's specials in one gap than a merge remembers; B then holds copies of the oldest
  // one forgotten, the oldest one held and the last, after a special of its own.
  Bytes manyOfA, theirCopies;
  const auto many = [](int i) { return Special(-2, "special number " + std::to_string(i)); };
  const int total = kGapSpecialsHeld + 40;
  for (int i = 0; i < total; ++i) manyOfA = Cat({manyOfA, many(i)});
  const int forgotten = total - kGapSpecialsHeld - 1;
  theirCopies = Cat({sB, many(forgotten), many(forgotten + 1), many(total - 1)});
  return {
      {"one gap's specials in another order", Cat({e1, s1, s2, s3, e2}), Cat({e1, s3, s1, s2, e2}),
       Cat({e1, s1, s2, s3, e2}), 0},
      {"B's special of its own among copies", Cat({e1, s1, s2, e2}), Cat({e1, s2, s4, s1, e2}),
       Cat({e1, s1, s2, s4, e2}), 1},
      {"same length, other bytes: written", Cat({e1, s4, e2}), Cat({e1, s5, e2}),
       Cat({e1, s4, s5, e2}), 1},
      {"a copy met in the same pass", Cat({e1, s1, s2, e2}), Cat({e1, s1, s2, e2}),
       Cat({e1, s1, s2, e2}), 0},
      {"B's waiting special goes before A's event", Cat({s1, s2, e3}), Cat({s3, e2}),
       Cat({s1, s2, s3, e2, e3}), 2},
      {"A finished while B's specials wait", Cat({e1, s1, s2}), Cat({e1, s2, s3, s1}),
       Cat({e1, s1, s2, s3}), 1},
      {"A empty: B's specials are all written",
       {},
       Cat({s1, s1, e1, s1}),
       Cat({s1, s1, e1, s1}),
       4},
      {"B's two copies of A's one special", Cat({e1, s1, e2}), Cat({e1, s1, s1, e2}),
       Cat({e1, s1, e2}), 0},
      // An event written, from either side, starts another gap.
      {"A's special in the gap before", Cat({e1, s1, e3}), Cat({e1, e2, s1, e3}),
       Cat({e1, s1, e2, s1, e3}), 2},
      {"B's event ends the gap", Cat({s1, e3}), Cat({e2, s1}), Cat({s1, e2, s1, e3}), 2},
      {"A's event ends it, where B's was its duplicate", Cat({s1, e1, e3}), Cat({e1, s1}),
       Cat({s1, e1, s1, e3}), 1},
      {"past the gap's memory", Cat({e1, manyOfA, e2}), Cat({e1, theirCopies, e2}),
       Cat({e1, manyOfA, sB, many(forgotten), e2}), 2},
  };
}

TEST(MergeHistories, WritesEachSpecialOfAGapOnce) {
  for (const MergeCase& c : GapCases()) {
    SCOPED_TRACE(c.name);
    TMemoryStream a(c.a), b(c.b), out;
    EXPECT_EQ(MergeHistories(a, b, out), c.added);
    EXPECT_EQ(out.Bytes(), c.expected);
  }
}

// A stream over bytes in memory that counts the bytes read from it.
class CountingStream final : public testing_streams::ShapedReadsStream {
 public:
  using ShapedReadsStream::ShapedReadsStream;
  size_t Read(void* buffer, size_t count) override {
    const size_t n = inner_.Read(buffer, count);
    read_ += n;
    return n;
  }
  std::string Name() const override { return inner_.Name(); }
  size_t BytesRead() const { return read_; }

 private:
  size_t read_ = 0;
};

// The merge cases, and pairs whose merge writes A's bytes or begins with them: for the check
// of where a merge first differs from A.
std::vector<MergeCase> StartCases() {
  std::vector<MergeCase> cases = MergeCases();
  for (const MergeCase& c : GapCases()) cases.push_back(c);
  const Bytes wellFormed = Cat({sA, e1, longEvent, e2, sB, e3});
  cases.push_back({"A merged with B before", Cat({e1, sA, e2, sB, e3}), Cat({sB, e3, sA}), {}, 0});
  cases.push_back({"stray bytes at A's end", Cat({wellFormed, Raw({1, 2, 3})}), {}, {}, 0});
  cases.push_back({"stray bytes at A's start", Cat({Raw({1}), wellFormed}), wellFormed, {}, 0});
  cases.push_back({"A's last header cut", Cat({wellFormed, Cut(e4, 12)}), wellFormed, {}, 0});
  cases.push_back(
      {"a marker of a zero length in A", Cat({e1, SpecialHeader(-2, 0), e2}), {}, {}, 0});
  cases.push_back({"B's one new record at its end", wellFormed, Cat({wellFormed, e4}), {}, 0});
  // The first difference is A's stray bytes, just before an event B holds too and then one of
  // the same moment: B's copy is dropped once A's is out, not before.
  cases.push_back({"stray bytes before a duplicate",
                   Cat({e1, Raw({1, 2, 3}), e3, e4}),
                   Cat({e1, e3, Event(1, 200, 3.0, "", "the same moment")}),
                   {},
                   0});
  cases.push_back({"B's one new special at its start",
                   wellFormed,
                   Cat({Special(-3, "new"), wellFormed}),
                   {},
                   0});
  for (unsigned seed = 1; seed <= 50; ++seed) {
    cases.push_back({"noise " + std::to_string(seed),
                     RandomBytes(seed, 200 + seed * 10),
                     RandomBytes(seed + 1000, 100 + seed * 20),
                     {},
                     0});
    cases.push_back({"a history and noise " + std::to_string(seed),
                     wellFormed,
                     RandomBytes(seed + 2000, 300),
                     {},
                     0});
  }
  return cases;
}

// A merge told only of records after the part it began with.
class CountingObserver final : public TMergeObserver {
 public:
  void RecordTaken(TStream&, const THistRecord& rec) override { taken.push_back(rec.position); }
  void RecordKept(TStream&, const THistRecord&) override { ++kept; }
  void RecordDropped(TStream&, const THistRecord&) override { ++dropped; }
  std::vector<int64_t> taken;
  int64_t kept = 0;
  int64_t dropped = 0;
};

// Whatever the inputs, the check says that nothing changes exactly where the merge would
// write A's bytes; where the merge fails, it says that something changes or fails alike.
TEST(FindMergeStart, SaysSoExactlyWhereTheMergeWritesA) {
  int same = 0;
  for (const MergeCase& c : StartCases()) {
    SCOPED_TRACE(c.name);
    TMemoryStream a(c.a), b(c.b), out;
    bool mergeFailed = false;
    try {
      MergeHistories(a, b, out);
    } catch (const EReadError&) {
      mergeFailed = true;
    }
    TMemoryStream checkA(c.a), checkB(c.b);
    bool changesNothing = false;
    try {
      changesNothing = FindMergeStart(checkA, checkB).ChangesNothing();
    } catch (const EReadError&) {
      EXPECT_TRUE(mergeFailed);
      continue;
    }
    EXPECT_EQ(changesNothing, !mergeFailed && out.Bytes() == c.a);
    same += changesNothing;
  }
  EXPECT_GT(same, 10);
}

// A file rewritten with the merge of its old content A holds the merge's unchanged part
// already. Written on from there, over fresh streams of the same bytes, it must end with the
// whole merge's bytes, count and observer's reports; a merge that fails fails there too.
TEST(MergeHistoriesFrom, EndsAsTheWholeMergeWould) {
  int begunLater = 0;
  for (const MergeCase& c : StartCases()) {
    SCOPED_TRACE(c.name);
    TMemoryStream a(c.a), b(c.b), whole;
    CountingObserver wholeSeen;
    int32_t wholeAdded = -1;
    bool mergeFailed = false;
    try {
      wholeAdded = MergeHistories(a, b, whole, wholeSeen);
    } catch (const EReadError&) {
      mergeFailed = true;
    }
    TMemoryStream checkA(c.a), checkB(c.b);
    TMergeStart start;
    try {
      start = FindMergeStart(checkA, checkB);
    } catch (const EReadError&) {
      continue;
    }
    const auto unchanged = static_cast<size_t>(start.UnchangedLength());
    ASSERT_LE(unchanged, c.a.size());
    begunLater += unchanged > 0;

    TMemoryStream freshA(c.a), freshB(c.b), rewritten(c.a);
    rewritten.SetPosition(start.UnchangedLength());
    CountingObserver seen;
    int32_t added = -1;
    try {
      added = MergeHistoriesFrom(start, freshA, freshB, rewritten, seen);
    } catch (const EReadError&) {
      EXPECT_TRUE(mergeFailed);
      continue;
    }
    ASSERT_FALSE(mergeFailed);
    const Bytes& bytes = rewritten.Bytes();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + rewritten.Position()), whole.Bytes());
    EXPECT_EQ(added, wholeAdded);
    EXPECT_EQ(seen.taken, wholeSeen.taken);
    EXPECT_EQ(seen.kept + start.RecordsKept(), wholeSeen.kept);
    EXPECT_EQ(seen.dropped + start.RecordsDropped(), wholeSeen.dropped);
  }
  EXPECT_GT(begunLater, 20);
}

// The check stops at the first record of B it would take, and compares without copying.
TEST(FindMergeStart, StopsAtTheFirstDifference) {
  Bytes history;
  for (int i = 0; i < 2000; ++i) {
    history = Cat({history, Event(1, 100 + i % 2, i, "", "message " + std::to_string(i))});
    if (i % 100 == 0) history = Cat({history, Special(-2, "mark " + std::to_string(i))});
  }
  const Bytes withNewFirst = Cat({Event(1, 100, -1.0, "", "a new first message"), history});
  CountingStream a(history), b(withNewFirst);
  EXPECT_FALSE(FindMergeStart(a, b).ChangesNothing());
  EXPECT_LT(a.BytesRead() + b.BytesRead(), 1000u);

  // Equal inputs: headers and the data the duplicate test compares, each read once or twice.
  CountingStream equalA(history), equalB(history);
  EXPECT_TRUE(FindMergeStart(equalA, equalB).ChangesNothing());
  EXPECT_LE(equalA.BytesRead(), 2 * history.size());
  EXPECT_LE(equalB.BytesRead(), 2 * history.size());
}

// The observer is told each record the merge takes from B, in output order, and can read its
// first data bytes there; the merge writes what it writes without one.
TEST(MergeHistories, TellsTheObserverEachRecordItTakes) {
  struct Told {
    int64_t position;
    int32_t length;
    Bytes first;
  };
  class Recorder final : public TMergeObserver {
   public:
    void RecordTaken(TStream& b, const THistRecord& rec) override {
      unsigned char first[8];
      const size_t n = ReadRecordData(b, rec, first, sizeof first);
      told.push_back({rec.position, rec.length, Bytes(first, first + n)});
    }
    std::vector<Told> told;
  };
  const Bytes source = Cat({sA, e0, Special(-3, "the source's"), e2, longEvent, e4});
  const Bytes target = Cat({sA, e1, e3});
  TMemoryStream a(target), b(source), out;
  Recorder recorder;
  EXPECT_EQ(MergeHistories(a, b, out, recorder), 5);
  EXPECT_EQ(out.Bytes(), Merge(target, source).bytes);
  const std::vector<Told> want = {
      {static_cast<int64_t>(sA.size()), static_cast<int32_t>(e0.size()),
       Raw({'z', 'e', 'r', 'o', 't', 'h'})},
      {static_cast<int64_t>(sA.size() + e0.size()), 20,
       Raw({'t', 'h', 'e', ' ', 's', 'o', 'u', 'r'})},
      {static_cast<int64_t>(sA.size() + e0.size() + 20), static_cast<int32_t>(e2.size()),
       Raw({'s', 'e', 'c', 'o', 'n', 'd'})},
      {static_cast<int64_t>(sA.size() + e0.size() + 20 + e2.size()),
       static_cast<int32_t>(longEvent.size()), Bytes(8, 'd')},
      {static_cast<int64_t>(sA.size() + e0.size() + 20 + e2.size() + longEvent.size()),
       static_cast<int32_t>(e4.size()), Raw({'f', 'o', 'u', 'r', 't', 'h'})},
  };
  ASSERT_EQ(recorder.told.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(recorder.told[i].position, want[i].position);
    EXPECT_EQ(recorder.told[i].length, want[i].length);
    EXPECT_EQ(recorder.told[i].first, want[i].first);
  }
}

// An event of 29 bytes whose info_length n lies past its end: data_length, read at 21 + n
// beyond the record, is 4 - n. The record's last 8 bytes are `fill`.
Bytes OversizedInfo(int32_t n, double when, char fill) {
  Bytes bytes;
  history_format::AppendEventFields(bytes, 1, 100, when, n);
  bytes.resize(bytes.size() + static_cast<size_t>(n), static_cast<unsigned char>(fill));
  history_format::AppendLength(bytes, 4 - n);
  return bytes;
}

// Each case is two event records, each alone in a file of its own.
TEST(SameEvent, ComparesKindWhoStampLengthAndData) {
  struct Case {
    const char* name;
    Bytes a, b;
    bool same;
  };
  const Case cases[] = {
      {"identical", Event(1, 100, 1.0, "i", "hello"), Event(1, 100, 1.0, "i", "hello"), true},
      // The same reply sent again later is another message.
      {"another time stamp", Event(1, 100, 1.0, "", "hello"), Event(1, 100, 9.0, "", "hello"),
       false},
      {"a stamp one bit apart", Event(1, 100, 1.0, "", "hello"),
       Event(1, 100, std::nextafter(1.0, 2.0), "", "hello"), false},
      {"0.0 and -0.0, equal values in other bytes", Event(1, 100, 0.0, "", "hello"),
       Event(1, 100, -0.0, "", "hello"), false},
      {"another info of the same length", Event(1, 100, 1.0, "ab", "hello"),
       Event(1, 100, 1.0, "xy", "hello"), true},
      {"another kind", Event(1, 100, 1.0, "", "hello"), Event(2, 100, 1.0, "", "hello"), false},
      {"another sender", Event(1, 100, 1.0, "", "hello"), Event(1, 101, 1.0, "", "hello"), false},
      {"another length", Event(1, 100, 1.0, "", "hello"), Event(1, 100, 1.0, "", "hello!"), false},
      {"same length, data differing in its first byte", Event(1, 100, 1.0, "", "hello"),
       Event(1, 100, 1.0, "", "jello"), false},
      {"same length, data differing in its last byte", Event(1, 100, 1.0, "", "hello"),
       Event(1, 100, 1.0, "", "hellO"), false},
      // Info and data split the same length differently: the data are not the same bytes.
      {"same length, info one byte longer", Event(1, 100, 1.0, "a", "hello"),
       Event(1, 100, 1.0, "ah", "ello"), false},
      {"data past the engine's buffer, differing at its end",
       Event(1, 100, 1.0, "", std::string(5000, 'd') + "x"),
       Event(1, 100, 1.0, "", std::string(5000, 'd') + "y"), false},
      {"data past the engine's buffer, the same", Event(1, 100, 1.0, "", std::string(5000, 'd')),
       Event(1, 100, 1.0, "", std::string(5000, 'd')), true},
      // Where info_length is negative, everything after the time stamp is compared. With an
      // info_length of -16, data_length is read from `who` (100): the record is 109 bytes.
      {"negative info_length, the same bytes after the stamp",
       Cat({EventHeader(-16, 0, 1, 100, 1.0), Bytes(84, 'z')}),
       Cat({EventHeader(-16, 0, 1, 100, 1.0), Bytes(84, 'z')}), true},
      {"negative info_length, another byte at the end",
       Cat({EventHeader(-16, 0, 1, 100, 1.0), Bytes(84, 'z')}),
       Cat({EventHeader(-16, 0, 1, 100, 1.0), Bytes(83, 'z'), Raw({'y'})}), false},
      // An info_length past the record's end, made up by a negative data_length: the record is
      // 29 bytes, and its info_length field takes part.
      {"oversized info_length, the same bytes", OversizedInfo(40, 1.0, 'f'),
       OversizedInfo(40, 1.0, 'f'), true},
      {"oversized info_length, another byte in the record", OversizedInfo(40, 1.0, 'f'),
       OversizedInfo(40, 1.0, 'g'), false},
      {"oversized info_length, another info_length of the same sum", OversizedInfo(40, 1.0, 'f'),
       OversizedInfo(41, 1.0, 'f'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream a(c.a), b(c.b);
    THistRecord recA, recB;
    ASSERT_EQ(ReadRecordHeader(a, recA, 0), 0);
    ASSERT_EQ(ReadRecordHeader(b, recB, 0), 0);
    EXPECT_EQ(SameEvent(a, recA, b, recB), c.same);
    EXPECT_EQ(SameEvent(b, recB, a, recA), c.same);
  }
}

// Both records in one stream: A's piece of data must not be lost to reading B's.
TEST(SameEvent, ComparesTwoRecordsOfOneStream) {
  const Bytes x = Event(1, 100, 1.0, "", std::string(3000, 'x'));
  const Bytes y = Event(1, 100, 2.0, "", std::string(3000, 'y'));
  for (const auto& [first, second, same] :
       {std::tuple{x, y, false}, std::tuple{x, x, true}, std::tuple{y, y, true}}) {
    TMemoryStream stream(Cat({first, second}));
    THistRecord recA, recB;
    ASSERT_EQ(ReadRecordHeader(stream, recA, 0), 0);
    ASSERT_EQ(ReadRecordHeader(stream, recB, static_cast<int64_t>(first.size())), 0);
    EXPECT_EQ(SameEvent(stream, recA, stream, recB), same);
  }
}

// A stream that takes a given number of bytes and then fails like a full disk.
class FullStream final : public TStream {
 public:
  explicit FullStream(size_t room) : room_(room) {}
  int64_t Size() override { return position_; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override { position_ = position; }
  size_t Read(void*, size_t) override { return 0; }
  void WriteBuffer(const void*, size_t count) override {
    if (count > room_) throw EWriteError("Write error in \"full\": No space left on device");
    room_ -= count;
    position_ += static_cast<int64_t>(count);
  }
  std::string Name() const override { return "full"; }

 private:
  size_t room_;
  int64_t position_ = 0;
};

TEST(MergeHistories, AFullDiskEndsTheMerge) {
  TMemoryStream a(Cat({e1, e3})), b(Cat({e2}));
  FullStream full(e1.size() + 3);
  EXPECT_THROW(MergeHistories(a, b, full), EWriteError);
}

TEST(CopyRecord, CopiesTheRecordAtItsPositionToTheCurrentOutputPosition) {
  const Bytes source = Cat({Raw({9, 9}), longEvent, e1});
  TMemoryStream in(source);
  THistRecord rec;
  ASSERT_EQ(ReadRecordHeader(in, rec, 2), 0);
  TMemoryStream out(Raw({'x'}));
  out.SetPosition(1);
  EXPECT_EQ(CopyRecord(in, out, rec), 0);
  EXPECT_EQ(out.Bytes(), Cat({Raw({'x'}), longEvent}));
}

}  // namespace
