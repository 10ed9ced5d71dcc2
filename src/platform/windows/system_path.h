#pragma once

#include <string>

// A path as the program holds it (UTF-8, as typed or as a folder text plus a listed name) in
// the form that reaches the file system unchanged: full, with the `\\?\` prefix (`\\?\UNC\` for
// a share), so that no length limit of 260 characters applies and the Win32 path parser alters
// nothing. Without the prefix it drops a trailing space or dot from a name and takes CON, NUL
// and the like for devices, so a listed name would not open as listed. Only the folder part
// (up to the last `\` or `/`) is made full, through the system's own rules for relative, empty
// (the current folder) and drive-relative texts; the name after it is kept as it is. A path
// that already has the `\\?\` or `\\.\` prefix is taken as it is.
std::wstring SystemPath(const std::string& path);
