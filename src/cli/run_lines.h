#pragma once

#include <string>
#include <vector>

#include "run/TLogLines.h"

// The run's lines as korva-sync keeps them until the run ends. A line is a file's name and the
// outcome the run wrote after it; the name may hold anything a file name can, so it is told
// from the outcome by what the run did with the line, never by searching the whole line:
// - a line the first phase rewrote in place began as the bare name, which it still starts with;
// - a line the first phase left as it was is a bare name (the source has no such file);
// - a line the copy phase appended is the name followed by " - copyed" or by " - not copied: "
//   and a reason, which names no file.
class TRunLines final : public TLogLines {
 public:
  // `copyMissing`: whether the run has a copy phase that appends lines.
  explicit TRunLines(bool copyMissing) : copyMissing_(copyMissing) {}

  void Clear() override { lines_.clear(); }
  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override { return lines_.at(Index(index)).text; }
  void Put(int index, const std::string& line) override;
  void Add(const std::string& line) override { lines_.push_back({line, 0, false}); }

  // Line `index` as printed: its name quoted where it needs it (QuotedName), then its outcome,
  // whose control characters are escaped (EscapedControls), so that it is one line.
  std::string Printable(int index) const;
  // True when the run left the line's name alone: "not merged" or "not copied".
  bool LeftAlone(int index) const;

 private:
  struct TLine {
    std::string text;
    size_t nameLength;  // where the name ends, once the first phase has rewritten the line
    bool rewritten;
  };
  static size_t Index(int index) { return static_cast<size_t>(index); }
  // The length of the line's name: the rest of the line is its outcome.
  size_t NameLength(const TLine& line) const;

  const bool copyMissing_;
  std::vector<TLine> lines_;
};
