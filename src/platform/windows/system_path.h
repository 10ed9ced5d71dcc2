#pragma once

#include <string>

// A path as the program holds it, in the form that reaches the file system unchanged. The
// program holds UTF-8: a text as typed, or a folder text plus a listed name.
//
// The result is full and has the `\\?\` prefix (`\\?\UNC\` for a share). With it, no limit of
// 260 characters applies and the Win32 path parser alters nothing. Without it, the parser
// drops a trailing space or dot from a name and takes CON, NUL and the like for devices: a
// listed name would not open as listed.
//
// Only the folder part, up to the last `\` or `/`, is made full. The system's own rules apply
// to it: relative, empty (the current folder) and drive-relative texts. The name after it is
// kept as it is. A path that already has the `\\?\` or `\\.\` prefix is taken as it is.
std::wstring SystemPath(const std::string& path);
