#pragma once

// A small conversation that the run's tests sync: three events in time order, of which the
// target's copy (kOld) lacks the second. Merging the whole (kNew) into kOld gives kNew again,
// with one event added, which the name's line ends in (kAdded). And a damaged copy of it
// (kRunsPastItsEnd), on which a merge would fail, with the words the run gives its damage.

#include <string>

#include "history_builder.h"

namespace testing_conversation {

using testing_history::Bytes;
using testing_history::Cat;
using testing_history::Event;
using testing_history::EventHeader;
using testing_history::Raw;

inline const Bytes e1 = Event(1, 7, 1.0, "i", "hello");
inline const Bytes e2 = Event(1, 8, 2.0, "ii", "from the source");
inline const Bytes e3 = Event(1, 7, 3.0, "i", "three");
inline const Bytes kOld = Cat({e1, e3});
inline const Bytes kNew = Cat({e1, e2, e3});
inline const std::string kAdded = " ------- 1 events added";

// e1, then an event whose header is whole and says it holds no info and 100 bytes of data, of
// which the file holds 3: a record of 25 + 100 bytes at offset 31 (e1's 25 + 1 + 5), 28 of
// them in the file.
inline const Bytes kRunsPastItsEnd =
    Cat({e1, EventHeader(0, 100, 1, 9, 5.0), Raw({'x', 'y', 'z'})});
inline const std::string kRunsPastItsEndText =
    "the record at offset 31 is 125 bytes long, 97 past the end of the file";

}  // namespace testing_conversation
