#include "form1_rules.h"

#include <algorithm>
#include <filesystem>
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

TBounds Anchored(const TControlLayout& control, const TBounds& placed, TSize grown) {
  const int dx = std::max(grown.width, 0), dy = std::max(grown.height, 0);
  const TAnchors& held = control.anchors;
  TBounds bounds = placed;
  if (held.right && held.left) bounds.width += dx;
  if (held.right && !held.left) bounds.left += dx;
  if (held.bottom && held.top) bounds.height += dy;
  if (held.bottom && !held.top) bounds.top += dy;
  return bounds;
}

std::string SourceFolderAtOpen(std::string_view documents, std::string_view setting) {
  // Whole is what the system takes as whole: on Windows a drive and a backslash, or a share.
  // The setting is UTF-8, and read as such whatever the system's code page.
  const std::filesystem::path asPath(std::u8string(setting.begin(), setting.end()));
  if (documents.empty() || asPath.is_absolute()) {
    return std::string(setting);
  }
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  std::string folder(documents);
  if (folder.back() != separator && folder.back() != '/') folder += separator;
  for (const char c : setting) folder += c == '/' ? separator : c;
  return folder;
}

std::string CaptionAfterRun(const TRunReport& report) {
  const TRunCounts& n = report.counts;
  return std::string(kForm1Layout.caption) +
         (report.kind == TRunReport::TKind::kDone ? " — done: " : " — ended early: ") +
         std::to_string(n.merged) + " merged, " + std::to_string(n.equal) + " equal, " +
         std::to_string(n.copied) + " copied, " + std::to_string(n.leftAlone) + " left alone";
}

void SeedLogBox(TLogLines& memo) {
  memo.Clear();
  memo.Add(std::string(Form1Control("Memo1").caption));
}
