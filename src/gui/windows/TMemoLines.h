#pragma once

#include <windows.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "run/TLogLines.h"

// The log box's lines: a run's lines as the window shows them. It owns the lines' bytes exactly
// as the run gave them and shows them in `memo`, a multi-line EDIT that does not wrap, as
// UTF-16: one shown line per line. `memo` must outlive it. Changes reach the memo when Show is
// called, all at once, and it is drawn once, after them. An EDIT measures each line of the text
// it is given, so it is given the lines changed alone, those near each other in one replace,
// unless so many have changed that the whole text costs it less. Only the window's thread may
// call it.
class TMemoLines final : public TLogLines {
 public:
  explicit TMemoLines(HWND memo);

  void Clear() override;
  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Add(const std::string& line) override;

  // Shows the first `count` lines as they are now, all of them unless told. The caret goes to
  // the start of the line changed last (or of the last line shown, where that one is not),
  // brought into view. Lines once shown stay shown until a Clear: a smaller count than the
  // memo holds shows what it holds. Does nothing when nothing shown changed since the last call.
  void Show(int count = std::numeric_limits<int>::max());

 private:
  // Replaces the memo's lines first to last, both included, with those lines' texts.
  void ShowLines(int first, int last) const;

  HWND memo_;
  std::vector<std::string> lines_;
  // The memo's text is to be made afresh: it holds lines that have gone since.
  bool cleared_ = true;
  // How many of the lines the memo holds, and which of those have changed since.
  int shown_ = 0;
  std::set<int> changed_;
  int lastChanged_ = -1;
};
