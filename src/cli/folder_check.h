#pragma once

#include <string>

// Why a folder text from the command line names no folder a run can work in, to follow the
// text in a message: "does not exist", "is not a folder" or "cannot be examined: " and the
// system's reason. Empty when it names a folder. An empty text is the current folder, as it is
// for the run. One implementation per platform (posix/, windows/).
std::string WhyNotAFolder(const std::string& folder);
