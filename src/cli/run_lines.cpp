/*
 * Splits each kept line into a name and an outcome, so that one can be quoted and the other
 * escaped. Put records the split while the old text is still at hand. For lines never rewritten,
 * NameLength finds it from the line's ending.
 */
#include "run_lines.h"

#include "printable_text.h"

namespace {

constexpr const char* kNotMerged = " - not merged: ";
constexpr const char* kNotCopied = " - not copied: ";
constexpr const char* kCopied = " - copyed";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void TRunLines::Put(int index, const std::string& line) {
  TLine& old = lines_.at(Index(index));
  // Rewritten once, from the bare name to the name and its outcome.
  const bool startsWithName = line.compare(0, old.text.size(), old.text) == 0;
  // Where the new text does not begin with the old, all of it counts as name and the outcome is
  // empty.
  old = {line, startsWithName ? old.text.size() : line.size(), true};
}

size_t TRunLines::NameLength(const TLine& line) const {
  if (line.rewritten) return line.nameLength;
  if (copyMissing_) {
    if (EndsWith(line.text, kCopied)) return line.text.size() - std::string(kCopied).size();
    // The last match is taken, as a name may hold the phrase too: "a - not copied: b - not copied:
    // x" gives "a - not copied: b".
    const size_t reason = line.text.rfind(kNotCopied);
    if (reason != std::string::npos) return reason;
  }
  return line.text.size();
}

std::string TRunLines::Printable(int index) const {
  const TLine& line = lines_.at(Index(index));
  const size_t nameLength = NameLength(line);
  return QuotedName(line.text.substr(0, nameLength)) +
         EscapedControls(line.text.substr(nameLength));
}

bool TRunLines::LeftAlone(int index) const {
  const TLine& line = lines_.at(Index(index));
  const std::string outcome = line.text.substr(NameLength(line));
  return outcome.starts_with(line.rewritten ? kNotMerged : kNotCopied);
}
