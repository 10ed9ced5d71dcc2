#include "form1_layout.h"

#include <stdexcept>
#include <string>

#include "ui/form1_defaults.h"

const TFormLayout kForm1Layout = {
    .name = "Form1",
    .bounds = {219, 121, 615, 541},
    .caption = "Form1",
    .fontName = "MS Sans Serif",
    .fontPixelHeight = 11,
};

namespace {

// The fields widen with the window, and the browse buttons stay at their right ends. The log
// box grows both ways, and the options and Start stay beside it at the window's right edge.
constexpr TAnchors kWidens = {.right = true};
constexpr TAnchors kFollowsTheRightEdge = {.left = false, .right = true};
constexpr TAnchors kGrowsBothWays = {.right = true, .bottom = true};

}  // namespace

// D1 is the target folder, D2 the source folder.
const std::array<TControlLayout, 11> kForm1Controls = {{
    {.name = "D1",
     .kind = TControlKind::kEdit,
     .bounds = {72, 24, 497, 21},
     .caption = "L:\\qtemp",
     .tabOrder = 0,
     .anchors = kWidens},
    // The build's setting: the window opens with it below the user's documents folder
    // (SourceFolderAtOpen), or as it is when it is a whole path.
    {.name = "D2",
     .kind = TControlKind::kEdit,
     .bounds = {72, 56, 497, 21},
     .caption = kDefaultSourceFolder,
     .tabOrder = 1,
     .anchors = kWidens},
    {.name = "Label1",
     .kind = TControlKind::kLabel,
     .bounds = {40, 24, 23, 13},
     .caption = "куда",
     .autoSize = true},
    {.name = "Label2",
     .kind = TControlKind::kLabel,
     .bounds = {24, 56, 34, 13},
     .caption = "откуда",
     .autoSize = true},
    {.name = "SpeedButton1",
     .kind = TControlKind::kSpeedButton,
     .bounds = {576, 24, 23, 22},
     .anchors = kFollowsTheRightEdge,
     .picture = TPicture::kFolder,
     .hint = "Choose the target folder"},
    {.name = "SpeedButton2",
     .kind = TControlKind::kSpeedButton,
     .bounds = {576, 56, 23, 22},
     .anchors = kFollowsTheRightEdge,
     .picture = TPicture::kFolder,
     .hint = "Choose the source folder"},
    {.name = "Memo1",
     .kind = TControlKind::kMemo,
     .bounds = {16, 88, 337, 409},
     .caption = "",
     .tabOrder = 2,
     .readOnly = true,
     .bothScrollBars = true,
     .anchors = kGrowsBothWays},
    {.name = "SpeedButton3",
     .kind = TControlKind::kSpeedButton,
     .bounds = {368, 192, 113, 22},
     .caption = "Start",
     .anchors = kFollowsTheRightEdge,
     .isDefault = true},
    {.name = "bakCheckBox",
     .kind = TControlKind::kCheckBox,
     .bounds = {368, 88, 137, 17},
     .caption = "создавать bak файлы",
     .tabOrder = 3,
     .checked = true,
     .anchors = kFollowsTheRightEdge},
    {.name = "copyCheckBox",
     .kind = TControlKind::kCheckBox,
     .bounds = {368, 120, 209, 17},
     .caption = "копировать отсутствующие файлы",
     .tabOrder = 4,
     .checked = false,
     .anchors = kFollowsTheRightEdge},
    // Both ways: the source folder gets the merged files too.
    {.name = "bothWaysCheckBox",
     .kind = TControlKind::kCheckBox,
     .bounds = {368, 152, 97, 17},
     .caption = "в обе стороны",
     .tabOrder = 5,
     .checked = false,
     .anchors = kFollowsTheRightEdge},
}};

const TControlLayout& Form1Control(std::string_view name) {
  for (const TControlLayout& control : kForm1Controls) {
    if (control.name == name) return control;
  }
  throw std::out_of_range("Form1 has no control named " + std::string(name));
}
