// The Win32 log box's lines in a multi-line EDIT of the test's own: after every show, the EDIT
// holds exactly the lines, whatever changed since the last show and in whatever order.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gui/windows/TMemoLines.h"
#include "platform/windows/utf16.h"

namespace {

class TMemoWindow {
 public:
  TMemoWindow() {
    memo_ = CreateWindowExW(0, L"EDIT", L"",
                            WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE | ES_READONLY |
                                ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL,
                            0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  }
  ~TMemoWindow() { DestroyWindow(memo_); }
  TMemoWindow(const TMemoWindow&) = delete;
  TMemoWindow& operator=(const TMemoWindow&) = delete;
  HWND Handle() const { return memo_; }

  std::string Text() const {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(memo_)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(memo_, text.data(), static_cast<int>(text.size()))));
    return Utf8FromUtf16(text);
  }

 private:
  HWND memo_;
};

// The first `count` of the lines as the memo holds them, all of them unless told.
std::string Joined(const TMemoLines& lines, int count = std::numeric_limits<int>::max()) {
  std::string text;
  for (int i = 0; i < std::min(count, lines.Count()); ++i) {
    text += (i > 0 ? "\r\n" : "") + lines.Get(i);
  }
  return text;
}

TEST(WindowsMemoLinesTest, AfterEveryShowTheMemoHoldsExactlyTheLines) {
  // Each step changes the lines, and then they are shown.
  using TStep = std::function<void(TMemoLines&)>;
  const struct {
    const char* what;
    std::vector<TStep> steps;
  } cases[] = {
      {"a run as a run goes",
       {[](TMemoLines& l) {
          l.Clear();
          for (const char* name : {"a", "b", "c", "d"}) l.Add(name);
        },
        [](TMemoLines& l) {
          l.Put(0, "a files equal");
          l.Put(1, "b ------- 2 events added");
        },
        [](TMemoLines& l) {
          l.Put(2, "c");
          l.Put(3, "d история ------- 10 events added");
          l.Add("e - copyed");
        },
        [](TMemoLines& l) { l.Add("f - not copied: Access is denied."); }}},
      {"changes out of order, twice to one line, and lines added before the first show",
       {[](TMemoLines& l) {
          for (const char* name : {"x", "y", "z"}) l.Add(name);
        },
        [](TMemoLines& l) {
          l.Put(2, "z1");
          l.Put(0, "x1");
          l.Put(2, "z22");
          l.Add("w");
          l.Put(3, "w1");
        },
        [](TMemoLines& l) { l.Put(1, ""); }}},
      {"a clear after lines were shown, then fewer lines",
       {[](TMemoLines& l) {
          for (int i = 0; i < 50; ++i) l.Add("line" + std::to_string(i));
        },
        [](TMemoLines& l) {
          l.Clear();
          l.Add("only");
        },
        [](TMemoLines& l) { l.Put(0, "only files equal"); }}},
      {"a clear shown before any line is added, as a run starts",
       {[](TMemoLines& l) {
          for (int i = 0; i < 50; ++i) l.Add("line" + std::to_string(i));
        },
        [](TMemoLines& l) { l.Clear(); }, [](TMemoLines& l) { l.Add("h"); }}},
      {"an empty first line, as the window opens",
       {[](TMemoLines& l) {
          l.Clear();
          l.Add("");
        },
        [](TMemoLines& l) { l.Put(0, "now"); }}},
      {"a long log changed a few lines at a time: at its first line, its last, out of order, "
       "to and from empty lines, with lines added",
       {[](TMemoLines& l) {
          for (int i = 0; i < 1000; ++i) l.Add("h" + std::to_string(i));
        },
        [](TMemoLines& l) { l.Put(0, "h0 files equal"); },
        [](TMemoLines& l) {
          for (int i = 1; i < 40; ++i) l.Put(i, l.Get(i) + " files equal");
        },
        [](TMemoLines& l) {
          l.Put(600, "");
          l.Put(41, "h41 ------- 3 events added");
          l.Put(40, "");
        },
        [](TMemoLines& l) {
          l.Put(40, "h40 files equal");
          l.Put(600, "h600 - not merged: in use by another program");
        },
        [](TMemoLines& l) {
          // Near enough to be given again together, with the unchanged lines between them.
          for (const int i : {100, 110, 131, 162}) l.Put(i, l.Get(i) + " files equal");
        },
        [](TMemoLines& l) { l.Put(999, "h999 files equal"); },
        [](TMemoLines& l) {
          l.Put(998, "");
          l.Add("n1 - copyed");
          l.Add("");
        },
        [](TMemoLines& l) { l.Add("n2 - copyed"); },
        [](TMemoLines& l) {
          l.Put(1001, "n3 - copyed");
          l.Put(1002, "n2 - not copied: Access is denied.");
        }}},
  };
  for (const auto& c : cases) {
    TMemoWindow memo;
    ASSERT_NE(memo.Handle(), nullptr);
    TMemoLines lines(memo.Handle());
    for (size_t step = 0; step < c.steps.size(); ++step) {
      c.steps[step](lines);
      lines.Show();
      EXPECT_EQ(memo.Text(), Joined(lines)) << c.what << ", step " << step;
    }
  }
}

// A window shows a run's first lines while it goes on (those of the names done) and all of
// them at its end: the memo holds the first lines asked for as they are now, keeps what it
// held when asked for fewer, and holds every line once asked for all.
TEST(WindowsMemoLinesTest, AShowOfTheFirstLinesHoldsThemAsTheyAreNow) {
  using TChange = std::function<void(TMemoLines&)>;
  // A run's listing: the lines cleared, then `count` names.
  const auto listed = [](int count) -> TChange {
    return [count](TMemoLines& l) {
      l.Clear();
      for (int i = 0; i < count; ++i) l.Add("n" + std::to_string(i));
    };
  };
  // Lines [first, last) given their outcome.
  const auto done = [](int first, int last, const std::string& outcome) -> TChange {
    return [=](TMemoLines& l) {
      for (int i = first; i < last; ++i) l.Put(i, l.Get(i) + outcome);
    };
  };
  constexpr int kAll = std::numeric_limits<int>::max();
  struct TStep {
    TChange change;
    int shown;  // how many lines are asked for
    bool clears = false;
  };
  const struct {
    const char* what;
    std::vector<TStep> steps;
  } cases[] = {
      {"a run as a run goes",
       {{listed(200), 0, true},
        {done(0, 3, " files equal"), 3},
        {done(3, 150, " ------- 1 events added"), 150},
        {[&](TMemoLines& l) {
           done(150, 200, " files equal")(l);
           l.Add("c1 - copyed");
         },
         201},
        {[](TMemoLines& l) { l.Add("c2 - copyed"); }, kAll}}},
      {"a run stopped halfway: its end shows the names it did not reach",
       {{listed(40), 0, true}, {done(0, 10, " files equal"), 10}, {[](TMemoLines&) {}, kAll}}},
      {"lines changed beyond those shown, and then within them",
       {{listed(60), 5, true},
        {[](TMemoLines& l) {
           l.Put(50, "n50 files equal");
           l.Put(2, "n2 files equal");
         },
         5},
        {[](TMemoLines& l) { l.Put(4, ""); }, 55},
        {[](TMemoLines& l) { l.Put(50, "n50 ------- 2 events added"); }, kAll}}},
      {"fewer lines asked for than shown, and more than there are",
       {{listed(30), kAll, true},
        {done(20, 21, " files equal"), 3},
        {[](TMemoLines& l) { l.Add("last"); }, 1000}}},
      {"a clear after all was shown, then the first lines of a new run",
       {{listed(30), kAll, true},
        {[&](TMemoLines& l) {
           listed(10)(l);
           l.Put(0, "new0 files equal");
         },
         1, true},
        {[](TMemoLines& l) { l.Clear(); }, 0, true}}},
  };
  for (const auto& c : cases) {
    TMemoWindow memo;
    ASSERT_NE(memo.Handle(), nullptr);
    TMemoLines lines(memo.Handle());
    int held = 0;  // how many lines the memo holds
    for (size_t step = 0; step < c.steps.size(); ++step) {
      const TStep& s = c.steps[step];
      s.change(lines);
      if (s.clears) held = 0;
      held = std::min(std::max(held, s.shown), lines.Count());
      lines.Show(s.shown);
      EXPECT_EQ(memo.Text(), Joined(lines, held)) << c.what << ", step " << step;
    }
  }
}

}  // namespace
