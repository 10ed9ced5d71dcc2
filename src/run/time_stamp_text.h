#pragma once

#include <string>

// How the reports show an event's time stamp: a count of days since 30 December 1899, the
// fraction being the time of day, as Windows desktop programs keep dates in doubles. The
// format itself uses a stamp only to order events, so any double may stand there.

// The number as it is, in its shortest form that reads back as the same double: "38353.5".
std::string TimeStampNumberText(double when);

// The date and time of day, to the nearest second and read as UTC, where the stamp lies from
// 1980 to 2099, a plausible date for a conversation: "2005-01-02 12:00:00". Otherwise empty.
std::string PlausibleDateText(double when);

// The number, and the date where it is plausible: "38353.5 (2005-01-02 12:00:00 UTC)".
std::string TimeStampText(double when);
