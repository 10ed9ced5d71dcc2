#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "run/TLogLines.h"
#include "run/TNameOutcome.h"

// The run's lines as korva-sync prints them when the run ends: the run's work list, and each
// name's outcome as the run tells it (TSyncObserver::NameDone). What is printed comes from the
// outcomes, never from a line's text, which holds a file name and so may hold anything.
class TPrintedLines final : public TLogLines {
 public:
  void Clear() override;
  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override { return lines_.at(Index(index)); }
  void Put(int index, const std::string& line) override { lines_.at(Index(index)) = line; }
  void Add(const std::string& line) override { lines_.push_back(line); }

  // The run finished the name on line `line` with `outcome`.
  void Record(int line, const TNameOutcome& outcome) { outcomes_[line] = outcome; }
  // The merge of the name on line `line` would add a record, printed as `printed`.
  void RecordAdded(int line, std::string printed) { added_[line].push_back(std::move(printed)); }

  // Line `index` as printed: its name quoted where it needs it (QuotedName), then its
  // outcome, whose control characters are escaped (EscapedControls), so that it is one line.
  // A name the run did not reach (it ended early) is followed by " - not reached".
  std::string Printable(int index) const;
  // What is printed under line `index`: the records told for it, once its name is finished; a
  // merge that failed prints none.
  std::vector<std::string> AddedUnder(int index) const;
  // True when the run left some name alone: "not merged" or "not copied".
  bool AnyLeftAlone() const;

 private:
  static size_t Index(int index) { return static_cast<size_t>(index); }

  std::vector<std::string> lines_;
  std::map<int, TNameOutcome> outcomes_;
  std::map<int, std::vector<std::string>> added_;
};
