#pragma once

#include <string>

// The key by which the system matches a file name without regard to letter case. Two names
// are one name to a case-insensitive file system when their keys are equal byte for byte. So
// the key serves for a comparison as well as for an index.
//
// Names are UTF-8. Each code point takes its simple uppercase mapping, one code point for one,
// as Windows' ordinal case-insensitive comparison does: no "ß" to "SS", no locale's special
// letters. Bytes that are not valid UTF-8 stay as they are: a name that is not text is matched
// exactly.
std::string FoldNameCase(const std::string& name);
