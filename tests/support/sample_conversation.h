#pragma once

// A small conversation that the run's tests sync: three events in time order, of which the
// target's copy (kOld) lacks the second. Merging the whole (kNew) into kOld gives kNew again,
// with one event added, which the name's line ends in (kAdded).

#include <string>

#include "history_builder.h"

namespace testing_conversation {

using testing_history::Bytes;
using testing_history::Cat;
using testing_history::Event;

inline const Bytes e1 = Event(1, 7, 1.0, "i", "hello");
inline const Bytes e2 = Event(1, 8, 2.0, "ii", "from the source");
inline const Bytes e3 = Event(1, 7, 3.0, "i", "three");
inline const Bytes kOld = Cat({e1, e3});
inline const Bytes kNew = Cat({e1, e2, e3});
inline const std::string kAdded = " ------- 1 events added";

}  // namespace testing_conversation
