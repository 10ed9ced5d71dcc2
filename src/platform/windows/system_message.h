#pragma once

#include <string>

// The system's own text for a Windows error code (a GetLastError value), in UTF-8, without
// the line break the system ends it with; "system error N" when the system has no text.
std::string SystemMessage(unsigned long error);
