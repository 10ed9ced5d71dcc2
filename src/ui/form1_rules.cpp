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

int Scaled(int designPixels, int dpi) {
  // Rounds halves away from zero, as the system's MulDiv does.
  const long long scaled = static_cast<long long>(designPixels) * dpi;
  return static_cast<int>(scaled >= 0 ? (scaled + kDesignDpi / 2) / kDesignDpi
                                      : (scaled - kDesignDpi / 2) / kDesignDpi);
}

TBounds Scaled(const TBounds& design, int dpi) {
  return {Scaled(design.left, dpi), Scaled(design.top, dpi), Scaled(design.width, dpi),
          Scaled(design.height, dpi)};
}

TSize FittedSize(const TControlLayout& control, TSize needs, int dpi) {
  const TBounds design = Scaled(control.bounds, dpi);
  if (control.autoSize) return needs;
  if (control.kind == TControlKind::kCheckBox) {
    return {std::max(design.width, needs.width), design.height};
  }
  return {design.width, design.height};
}

void SeedLogBox(TLogLines& memo) {
  memo.Clear();
  memo.Add(std::string(Form1Control("Memo1").caption));
}
