/*
 * Turns the figures of one THistoryCheck into the text that follows a file's name. CheckText
 * builds the line from the counts and time range, then gathers a phrase for each fault found and
 * joins them. RecordsEndText words an early end of the records and can also be called by itself.
 * The functions only read the check and keep no state between calls.
 */
#include "check_text.h"

#include <vector>

#include "time_stamp_text.h"

namespace {

// Only exactly 1 takes the singular, so zero gives "0 events".
std::string Count(int64_t count, const std::string& one, const std::string& more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

std::string StrayText(const THistoryCheck& check) {
  std::string text = Count(check.strayBytes, "stray byte", "stray bytes") + ":";
  for (size_t i = 0; i < check.firstStray.size(); ++i) {
    const TStrayBytes& stretch = check.firstStray[i];
    text += (i == 0 ? " " : ", ") + std::to_string(stretch.length) + " at offset " +
            std::to_string(stretch.position);
  }
  // firstStray may list fewer stretches than were counted: with 5 counted and 3 listed, the text
  // ends ", and 2 more stretches".
  const int64_t more = check.strayStretches - static_cast<int64_t>(check.firstStray.size());
  if (more > 0)
    text += ", and " + std::to_string(more) + (more == 1 ? " more stretch" : " more stretches");
  return text;
}

}  // namespace

std::string RecordsEndText(const THistoryCheck& check) {
  const std::string at = std::to_string(check.endAt);
  switch (check.end) {
    case THistoryEnd::kHeaderCut:
      return "a record at offset " + at + " cut off by the end of the file after " +
             Count(check.size - check.endAt, "byte", "bytes");
    case THistoryEnd::kInfoOutside:
      return "the record at offset " + at + " has an info_length that points outside the file";
    case THistoryEnd::kPastEnd:
      // The file has size - endAt bytes left for the record: with size 240 and endAt 120, a length
      // of 1000 runs 1000 - 120 = 880 past the end.
      return "the record at offset " + at + " is " + Count(check.endLength, "byte", "bytes") +
             " long, " + std::to_string(check.endLength - (check.size - check.endAt)) +
             " past the end of the file";
    case THistoryEnd::kWhole:
      break;
  }
  return "";
}

std::string CheckText(const THistoryCheck& check) {
  std::string text = " - " + Count(check.events, "event", "events") + ", " +
                     Count(check.specials, "special record", "special records");
  if (check.stamped) {
    text += ", " + TimeStampText(check.firstWhen) + " to " + TimeStampText(check.lastWhen);
  }
  // A fault that AnythingWrong counts but no branch below words would leave the line ending in a
  // bare " - wrong: ".
  if (!check.AnythingWrong()) return text;

  std::vector<std::string> wrong;
  if (check.strayBytes > 0) wrong.push_back(StrayText(check));
  if (check.shortMarkers > 0) {
    wrong.push_back(check.shortMarkers == 1
                        ? "1 marker with a length shorter than its record's header"
                        : std::to_string(check.shortMarkers) +
                              " markers with lengths shorter than their records' headers");
  }
  // RecordsEndText is empty for kWhole; pushing that would leave an empty entry between the
  // separators.
  if (check.end != THistoryEnd::kWhole) wrong.push_back(RecordsEndText(check));
  if (check.notANumber > 0) {
    wrong.push_back(Count(check.notANumber, "time stamp that is not a number",
                          "time stamps that are not numbers"));
  }
  if (check.backwards > 0) {
    wrong.push_back(
        Count(check.backwards, "time stamp going backwards", "time stamps going backwards"));
  }
  text += " - wrong: ";
  for (size_t i = 0; i < wrong.size(); ++i) text += (i == 0 ? "" : "; ") + wrong[i];
  return text;
}
