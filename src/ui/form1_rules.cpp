/*
 * Turns the design table and a run's report into what a window shows: tab order, scaled and
 * anchored bounds, the opening source folder, captions, box texts and the verdict on the two
 * folder texts before a run. Nothing here keeps state between calls. Geometry goes in steps: a
 * size is scaled and fitted first, and Anchored then adds the window's growth, in the same scaled
 * pixels. Label captions are looked up in the table by control name, so renaming such a control
 * there makes the lookup throw.
 */
#include "form1_rules.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "run/run_folders.h"

std::vector<const TControlLayout*> Form1TabStops() {
  std::vector<const TControlLayout*> stops;
  for (const TControlLayout& control : kForm1Controls) {
    if (control.tabOrder != kNoTabStop) stops.push_back(&control);
  }
  // The pointers lead into the constant table, so they stay valid. The sort is not stable: two
  // controls sharing a tab order would come out in no fixed order.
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
  // Reached only by a value outside the enumerators; a new kind needs a case above, or it takes no
  // input.
  return false;
}

int Scaled(int designPixels, int dpi) {
  // Rounds halves away from zero, as the system's MulDiv does.
  const long long scaled = static_cast<long long>(designPixels) * dpi;
  // Division truncates toward zero, so half the divisor is added with the value's own sign: 2 at
  // 120 dpi is (240 + 48) / 96 = 3, and -2 gives -3.
  return static_cast<int>(scaled >= 0 ? (scaled + kDesignDpi / 2) / kDesignDpi
                                      : (scaled - kDesignDpi / 2) / kDesignDpi);
}

TBounds Scaled(const TBounds& design, int dpi) {
  // Position and size are rounded apart, so a right edge can land a pixel off its own scaled
  // value: left 2 and width 2 at 120 dpi end at 3 + 3 = 6, while 4 alone scales to 5.
  return {Scaled(design.left, dpi), Scaled(design.top, dpi), Scaled(design.width, dpi),
          Scaled(design.height, dpi)};
}

TSize FittedSize(const TControlLayout& control, TSize needs, int dpi) {
  const TBounds design = Scaled(control.bounds, dpi);
  // `needs` is already measured at `dpi`, so it is not scaled again.
  if (control.autoSize) return needs;
  if (control.kind == TControlKind::kCheckBox) {
    return {std::max(design.width, needs.width), design.height};
  }
  return {design.width, design.height};
}

TBounds Anchored(const TControlLayout& control, const TBounds& placed, TSize grown) {
  // With a growth of 100, D1 (both sides held) widens from 497 to 597, while SpeedButton1 (right
  // only) moves from left 576 to 676.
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
  // A share (\\server\share) is whole as well, which not every standard library's path knows.
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  // The size test comes first because the two indexed reads need it; where the preferred separator
  // is a slash this is false.
  const bool share = std::filesystem::path::preferred_separator == '\\' && setting.size() > 2 &&
                     isSeparator(setting[0]) && isSeparator(setting[1]);
  if (documents.empty() || asPath.is_absolute() || share) {
    return std::string(setting);
  }
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  std::string folder(documents);
  // back() needs a non-empty string, which the return above ensures for `documents`.
  if (folder.back() != separator && folder.back() != '/') folder += separator;
  for (const char c : setting) folder += c == '/' ? separator : c;
  return folder;
}

std::string CaptionAfterRun(const TRunReport& report) {
  const char* end = " — done: ";
  if (report.kind == TRunReport::TKind::kStopped) {
    end = " — stopped: ";
  } else if (report.kind != TRunReport::TKind::kDone) {
    end = " — ended early: ";
  }
  return std::string(kForm1Layout.caption) + end + CountsText(report.counts);
}

std::string CaptionWhileRunning(const TRunProgress& progress) {
  return std::string(kForm1Layout.caption) + " — " + progress.Text();
}

std::string CaptionWhileStopping() {
  return std::string(kForm1Layout.caption) + " — stopping after the file at hand";
}

std::string EndBoxText(const TRunReport& report) {
  std::string text = report.message;
  for (const std::string& notice : report.notices) text += "\n\n" + notice;
  const int n = report.counts.notReached;
  // At zero the sentence is left out.
  if (n > 0) {
    text += "\n\n" + std::to_string(n) +
            (n == 1 ? " file was not reached and is as it was."
                    : " files were not reached and are as they were.");
  }
  return text;
}

std::string NoticesText(const TRunReport& report) {
  std::string text;
  for (const std::string& notice : report.notices) {
    if (!text.empty()) text += "\n\n";
    text += notice;
  }
  return text;
}

namespace {

// A field as the user knows it: what it holds and its label's caption.
std::string FieldName(bool target, bool startsTheText) {
  // FieldName(true, true) gives "The target folder (куда)".
  const std::string article = startsTheText ? "The " : "the ";
  return article + (target ? "target" : "source") + " folder (" +
         std::string(Form1Control(target ? "Label1" : "Label2").caption) + ")";
}

std::string Shown(const std::string& folder, const std::string& currentFolder) {
  return "\"" + (folder.empty() ? currentFolder : folder) + "\"";
}

}  // namespace

TStartCheck CheckBeforeStart(const std::string& target, const std::string& source,
                             const std::string& currentFolder) {
  using TWhich = TFolderProblem::TWhich;
  // Refusals come before the question about an empty field, so the user is not asked to confirm a
  // run that would be refused anyway.
  const TFolderProblem problem = CheckRunFolders(target, source);
  switch (problem.which) {
    case TWhich::kNone:
      break;
    case TWhich::kBoth:
      // `why` ends the sentence, so it has to read on after both folders.
      return {TStartCheck::TKind::kRefuse,
              FieldName(true, true) + " " + Shown(target, currentFolder) + " and " +
                  FieldName(false, false) + " " + Shown(source, currentFolder) + " " + problem.why};
    case TWhich::kTarget:
    case TWhich::kSource: {
      const bool isTarget = problem.which == TWhich::kTarget;
      return {TStartCheck::TKind::kRefuse, FieldName(isTarget, true) + " " +
                                               Shown(isTarget ? target : source, currentFolder) +
                                               " " + problem.why};
    }
  }
  if (target.empty() || source.empty()) {
    return {TStartCheck::TKind::kAsk, FieldName(target.empty(), true) +
                                          " is empty: the run would take the current folder, " +
                                          Shown({}, currentFolder) + ", as the " +
                                          (target.empty() ? "target" : "source") + ". Run on it?"};
  }
  // The defaults stand for going ahead: kRun and no message.
  return {};
}

void SeedLogBox(TLogLines& memo) {
  // Without this, seeding a used box would add the design line below its old lines.
  memo.Clear();
  memo.Add(std::string(Form1Control("Memo1").caption));
}
