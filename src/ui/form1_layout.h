#pragma once

#include <array>
#include <string_view>

// The main window as designed, as plain data that every window toolkit builds from: one table
// read in one place, so each front end shows the same controls, captions, geometry and order.
// Texts are UTF-8; geometry is in pixels.

enum class TControlKind { kLabel, kEdit, kSpeedButton, kMemo, kCheckBox };

// A picture a speed button shows in place of a caption.
enum class TPicture { kNone, kFolder };

struct TBounds {
  int left;
  int top;
  int width;
  int height;
};

// Tab order of a control that takes no keyboard focus.
inline constexpr int kNoTabStop = -1;

// The window's edges a control keeps its distance from when the window is made larger than
// the design (it is never smaller). Held to the left and the right edge, a control widens; held
// to the right edge alone, it moves with it. The same goes for the top and the bottom.
struct TAnchors {
  bool left = true;
  bool top = true;
  bool right = false;
  bool bottom = false;
};

// One control: its bounds are within the window's client area.
struct TControlLayout {
  std::string_view name;
  TControlKind kind;
  TBounds bounds;
  // The label's, check box's or button's caption, the edit's text, or the memo's only line.
  std::string_view caption = "";
  int tabOrder = kNoTabStop;
  bool checked = false;   // check box: its state when the window opens
  bool readOnly = false;  // memo: the user can select and scroll but not type
  // Memo: a horizontal and a vertical scroll bar, always shown; lines are never wrapped, so
  // one line of the memo is one line of its text.
  bool bothScrollBars = false;
  // Label: the width and height are its caption's extent in the design font; the label keeps
  // its left and top and fits its caption in whatever font it really gets.
  bool autoSize = false;
  TAnchors anchors = {};
  TPicture picture = TPicture::kNone;
  // Speed button: the tip shown when the pointer rests on it.
  std::string_view hint = "";
  // Speed button: the window's default button, which Enter presses wherever the focus is.
  bool isDefault = false;
};

struct TFormLayout {
  std::string_view name;
  // On the screen; the width and height are the outer size, frame included. It is also the
  // least size the window can be given.
  TBounds bounds;
  std::string_view caption;
  // The face name and the character height in pixels (a font height of -11 in the design, which
  // is 8 points at 96 dots per inch). Where the face is missing the system's fallback stands in.
  std::string_view fontName;
  int fontPixelHeight;
  // The background is the system's button-face colour, like the face of a push button.
};

extern const TFormLayout kForm1Layout;

// Form1's controls in the order the window class declares them.
extern const std::array<TControlLayout, 11> kForm1Controls;

// The title of the folder picker that the browse buttons open.
inline constexpr std::string_view kBrowseForFolderTitle = "Please specify a directory";

// The row of kForm1Controls named `name`; throws std::out_of_range for a name it lacks.
const TControlLayout& Form1Control(std::string_view name);
