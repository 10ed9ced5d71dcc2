/*
 * Builds the line from left to right, fixed fields first, so a narrow width costs the data bytes
 * first.
 */
#include "record_text.h"

#include "run/time_stamp_text.h"

std::string AddedRecordLine(const TRecordSeen& record, size_t width) {
  std::string line = "  ";
  if (record.special) {
    line += "special record";
  } else {
    const std::string date = PlausibleDateText(record.when);
    line += (date.empty() ? TimeStampNumberText(record.when) : date) + "  who " +
            std::to_string(record.who) + "  kind " + std::to_string(record.kind);
  }
  line += "  " + std::to_string(record.length) + (record.length == 1 ? " byte" : " bytes");
  if (!record.firstBytes.empty()) line += "  ";
  for (const char byte : record.firstBytes) {
    if (line.size() >= width) break;
    // Bytes from 0x80 fail the first test where char is signed, the second where it is not.
    line += byte >= 0x20 && byte < 0x7F ? byte : '.';
  }
  // Needed when the fields before the data are already too long: width 9 leaves "  special".
  if (line.size() > width) line.resize(width);
  return line;
}
