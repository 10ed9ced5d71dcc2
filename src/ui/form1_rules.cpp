#include "form1_rules.h"

#include <algorithm>
#include <string>

std::vector<const TControlLayout*> Form1TabStops() {
  std::vector<const TControlLayout*> stops;
  for (const TControlLayout& control : kForm1Controls) {
    if (control.tabOrder != kNoTabStop) stops.push_back(&control);
  }
  std::ranges::sort(stops, {}, &TControlLayout::tabOrder);
  return stops;
}

bool TakesInputBetweenRuns(const TControlLayout& control) {
  switch (control.kind) {
    case TControlKind::kEdit:
    case TControlKind::kSpeedButton:
    case TControlKind::kCheckBox:
      return true;
    case TControlKind::kLabel:
    case TControlKind::kMemo:
      return false;
  }
  return false;
}

TSize FittedSize(const TControlLayout& control, TSize needs) {
  if (control.autoSize) return needs;
  if (control.kind == TControlKind::kCheckBox) {
    return {std::max(control.bounds.width, needs.width), control.bounds.height};
  }
  return {control.bounds.width, control.bounds.height};
}

void SeedLogBox(TLogLines& memo) {
  memo.Clear();
  memo.Add(std::string(Form1Control("Memo1").caption));
}
