#pragma once

// The run's lines as a plain list, for tests that drive a run without a front end.

#include <string>
#include <vector>

#include "run/TLogLines.h"

namespace testing_run {

class TRecordedLines final : public TLogLines {
 public:
  void Clear() override { lines.clear(); }
  int Count() const override { return static_cast<int>(lines.size()); }
  std::string Get(int index) const override { return lines.at(static_cast<size_t>(index)); }
  void Put(int index, const std::string& line) override {
    lines.at(static_cast<size_t>(index)) = line;
  }
  void Add(const std::string& line) override { lines.push_back(line); }

  std::vector<std::string> lines;
};

}  // namespace testing_run
