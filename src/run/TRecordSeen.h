#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A record that a dry run's merge would take from the source, as a front end lists it.
struct TRecordSeen {
  bool special = false;  // a special record: it has no time stamp, sender or kind
  double when = 0.0;
  int32_t who = 0;
  uint8_t kind = 0;
  int32_t length = 0;  // the whole record's bytes
  // The first bytes of its data (of a special record, its content), as they are: at most
  // kFirstBytesSeen.
  std::string firstBytes;
};

constexpr size_t kFirstBytesSeen = 256;
