#include <gtest/gtest.h>

#include <limits>

#include "TMemoryStream.h"
#include "h_tr2.h"
#include "history_builder.h"

using namespace testing_history;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Events of one conversation. e1 and e3 have the same kind, who and length, so an e1 met by e3
// counts as its duplicate; e0, e2 and e4 match none of the others.
const Bytes e0 = Event(4, 400, 0.5, "", "zeroth");
const Bytes e1 = Event(1, 100, 1.0, "", "first");
const Bytes e2 = Event(1, 200, 2.0, "", "second");
const Bytes e3 = Event(1, 100, 3.0, "", "third");
const Bytes e4 = Event(2, 100, 4.0, "i", "fourth");
const Bytes longEvent = Event(3, 300, 2.5, std::string(3000, 'i'), std::string(5000, 'd'));
const Bytes sA = Special(-2, "special of A");
const Bytes sB = Special(-3, "special of B");

struct MergeCase {
  const char* name;
  Bytes a;
  Bytes b;
  Bytes expected;
  int32_t added;
};

TEST(MergeHistories, MergesByTimeAndDropsDuplicates) {
  const std::vector<MergeCase> cases = {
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
      {"earlier event of the same shape is a duplicate", Event(1, 1, 5.0, "", "aa"),
       Event(1, 1, 3.0, "", "bb"), Event(1, 1, 5.0, "", "aa"), 0},
      {"later event of the same shape is not", Event(1, 1, 3.0, "", "aa"),
       Event(1, 1, 5.0, "", "bb"), Cat({Event(1, 1, 3.0, "", "aa"), Event(1, 1, 5.0, "", "bb")}),
       1},
      {"NaN in A: A goes first", Event(1, 1, kNaN, "", ""), e1,
       Cat({Event(1, 1, kNaN, "", ""), e1}), 1},
      {"NaN in B: A goes first", e1, Event(1, 1, kNaN, "", ""),
       Cat({e1, Event(1, 1, kNaN, "", "")}), 1},
      {"specials on both sides, A's first", Cat({sA, e1}), Cat({sB, e2}), Cat({sA, sB, e1, e2}), 2},
      {"special written before a waiting event", Cat({e1, sA, e3}), Cat({e2}),
       Cat({e1, sA, e2, e3}), 1},
      {"B's specials are counted after A ends", Cat({e1}), Cat({e1, sB, sB}), Cat({e1, sB, sB}), 2},
      {"cut header at the end of B is dropped", Cat({e1}),
       Cat({e2, Bytes(e3.begin(), e3.begin() + 20)}), Cat({e1, e2}), 1},
      {"stray bytes in A disappear", Cat({Raw({'j', 'u', 'n', 'k'}), e1, Raw({0, 0x7F}), e3}),
       Cat({e2}), Cat({e1, e2, e3}), 1},
      // Lengths shorter than the record's own header are stray bytes, not records.
      {"zero-length special", Cat({SpecialHeader(-2, 0), e1}), {}, e1, 0},
      {"negative-length special",
       Cat({e1, SpecialHeader(-3, std::numeric_limits<int32_t>::min()), e3}),
       {},
       Cat({e1, e3}),
       0},
      {"special shorter than its header", Cat({SpecialHeader(-2, 7), e1}),
       Cat({SpecialHeader(-3, 1)}), e1, 0},
      {"event shorter than its header", {}, Cat({EventHeader(-4, 0), e2}), e2, 1},
      {"event whose length wrapped", Cat({EventHeader(0, 0x7FFFFFFF), e1}), {}, e1, 0},
  };
  for (const MergeCase& c : cases) {
    TMemoryStream a(c.a), b(c.b), out;
    EXPECT_EQ(MergeHistories(a, b, out), c.added) << c.name;
    EXPECT_EQ(out.Bytes(), c.expected) << c.name;
  }
}

TEST(SameEvent, ComparesKindWhoAndLengthOnly) {
  THistRecord a{true, -1, 1, 100, 1.0, 30, 0};
  THistRecord b = a;
  b.when = 99.0;
  b.marker = -2;
  b.position = 500;
  EXPECT_TRUE(SameEvent(a, b));
  for (auto change : {+[](THistRecord& r) { r.kind = 2; }, +[](THistRecord& r) { r.who = 101; },
                      +[](THistRecord& r) { r.length = 31; }}) {
    THistRecord c = a;
    change(c);
    EXPECT_FALSE(SameEvent(a, c));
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

TEST(MergeHistories, CopyFailuresEndTheMerge) {
  {
    // The body of B's second record runs past the end of B.
    TMemoryStream a(e1), b(Cat({e2, EventHeader(0, 500)})), out;
    EXPECT_THROW(MergeHistories(a, b, out), EReadError);
  }
  {
    TMemoryStream a(Cat({e1, e3})), b(Cat({e2}));
    FullStream full(e1.size() + 3);
    EXPECT_THROW(MergeHistories(a, b, full), EWriteError);
  }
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
