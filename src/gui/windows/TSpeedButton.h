#pragma once

#include <windows.h>

// The window class of a speed button: a button that takes no keyboard focus and has no place
// in the tab order, so a click leaves the focus where it was. It draws itself as a push button:
// its caption (its window text) in the font WM_SETFONT gives it, and in its middle the icon
// BM_SETIMAGE gives it. It tells its parent of a click as a BUTTON does, with WM_COMMAND and
// BN_CLICKED. BM_CLICK clicks it.
inline constexpr wchar_t kSpeedButtonClass[] = L"TSpeedButton";

// Registers the class for `instance`; once per process, before the first button is made.
void RegisterSpeedButtonClass(HINSTANCE instance);
