#pragma once

#include <string>

// How korva-sync keeps its stdout at one line per file when a name holds bytes that a terminal
// or a line-reading script would take apart: quoted and escaped as git prints such paths.

// True when `name` holds a control character (a byte below 0x20, or 0x7F) or a double quote.
bool NeedsQuoting(const std::string& name);

// `name` as it is when it needs no quoting. Otherwise it is put in double quotes: `"` and `\`
// get a backslash, the control characters that have a C escape get it (\a \b \t \n \v \f \r),
// and the others become three octal digits (\ooo). Other bytes, UTF-8 included, stay.
std::string QuotedName(const std::string& name);

// `text` with its control characters written as in QuotedName, and its backslashes doubled,
// when it holds a control character; otherwise unchanged. For the reason after a name, which
// quotes its paths itself.
std::string EscapedControls(const std::string& text);
