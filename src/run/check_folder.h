#pragma once

#include <functional>
#include <string>

// A look inside a history folder before or after a run: what each history file holds, and
// what in it a merge would drop or fail on. Nothing is written.

// One history file of the checked folder, as a front end prints it.
struct TFileCheck {
  std::string name;
  // After the name: CheckText, or " - not checked: " and why the file could not be read to
  // its end.
  std::string text;
  bool readToEnd = false;
  bool anythingWrong = false;  // with what was read
};

// How many history files the check found, and how it found them.
struct TFolderCheck {
  int files = 0;
  int withSomethingWrong = 0;  // of those read to their end
  int notChecked = 0;          // could not be read to their end
};

// Checks each history file of `folder`, as ListHistoryFiles lists them. A few threads read
// files side by side, each file in one pass with the memory of one read window, at most a few
// dozen files ahead of the one told. `checked` is told of each on the caller's thread, in the
// order the file system lists them, as soon as it and every file before it are done. A file
// that cannot be opened or read to its end is told as not checked, and the check goes on.
// Throws EReadError when the folder's listing fails partway; what `checked` throws ends the
// check, and comes out once the files still being read are let go.
TFolderCheck CheckFolder(const std::string& folder,
                         const std::function<void(const TFileCheck&)>& checked);

// The line after the files': "3 history files: 2 with nothing wrong, 1 with something wrong",
// and ", 1 not checked" when one could not be read.
std::string CheckSummaryText(const TFolderCheck& totals);
