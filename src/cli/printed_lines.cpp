/*
 * Joins the work list to outcomes and added records by line number, when printing.
 */
#include "printed_lines.h"

#include "printable_text.h"

void TPrintedLines::Clear() {
  lines_.clear();
  // Keyed by line number: entries kept here would attach to the next list's names.
  outcomes_.clear();
  added_.clear();
}

std::string TPrintedLines::Printable(int index) const {
  const auto outcome = outcomes_.find(index);
  if (outcome == outcomes_.end()) return QuotedName(Get(index)) + std::string(kNotReachedText);
  return QuotedName(outcome->second.name) + EscapedControls(OutcomeText(outcome->second));
}

std::vector<std::string> TPrintedLines::AddedUnder(int index) const {
  const auto outcome = outcomes_.find(index);
  const auto added = added_.find(index);
  if (outcome == outcomes_.end() || added == added_.end()) return {};
  return added->second;
}

bool TPrintedLines::AnyLeftAlone() const {
  // Names not reached have no outcome, so they do not count.
  for (const auto& [line, outcome] : outcomes_) {
    if (outcome.LeftAlone()) return true;
  }
  return false;
}
