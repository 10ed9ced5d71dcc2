#pragma once

#include <string_view>

#include "ui/form1_layout.h"

// Each control of the Win32 Form1 has its row in kForm1Controls plus one as its child-window
// identifier (0 is no identifier). So a program looking at the window from outside, such as
// its test, finds a control by its name.
inline int Form1ControlId(const TControlLayout& control) {
  return static_cast<int>(&control - kForm1Controls.data()) + 1;
}

inline int Form1ControlId(std::string_view name) {
  return Form1ControlId(Form1Control(name));
}
