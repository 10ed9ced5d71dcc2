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

// D1 is the target folder, D2 the source folder.
const std::array<TControlLayout, 10> kForm1Controls = {{
    {.name = "D1",
     .kind = TControlKind::kEdit,
     .bounds = {72, 24, 497, 21},
     .caption = "L:\\qtemp",
     .tabOrder = 0},
    {.name = "D2",
     .kind = TControlKind::kEdit,
     .bounds = {72, 56, 497, 21},
     .caption = kDefaultSourceFolder,
     .tabOrder = 1},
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
    {.name = "SpeedButton1", .kind = TControlKind::kSpeedButton, .bounds = {576, 24, 23, 22}},
    {.name = "SpeedButton2", .kind = TControlKind::kSpeedButton, .bounds = {576, 56, 23, 22}},
    {.name = "Memo1",
     .kind = TControlKind::kMemo,
     .bounds = {16, 88, 337, 409},
     .caption = "",
     .tabOrder = 2,
     .readOnly = true,
     .bothScrollBars = true},
    {.name = "SpeedButton3",
     .kind = TControlKind::kSpeedButton,
     .bounds = {368, 192, 113, 22},
     .caption = "Start"},
    {.name = "bakCheckBox",
     .kind = TControlKind::kCheckBox,
     .bounds = {368, 88, 137, 17},
     .caption = "создавать bak файлы",
     .tabOrder = 3,
     .checked = true},
    {.name = "copyCheckBox",
     .kind = TControlKind::kCheckBox,
     .bounds = {368, 120, 209, 17},
     .caption = "копировать отсутствующие файлы",
     .tabOrder = 4,
     .checked = false},
}};

const TControlLayout& Form1Control(std::string_view name) {
  for (const TControlLayout& control : kForm1Controls) {
    if (control.name == name) return control;
  }
  throw std::out_of_range("Form1 has no control named " + std::string(name));
}
