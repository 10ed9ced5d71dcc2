#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TRunReport.h"
#include "form1_layout.h"
#include "run/TLogLines.h"
#include "run/TRunProgress.h"
#include "ui/form1_defaults.h"

// How every window front end treats the design table: the rules that are not geometry and
// that each toolkit would otherwise write again.

// The controls with a place in the tab order, in that order.
std::vector<const TControlLayout*> Form1TabStops();

// Whether the control takes the user's input between runs, and none while a run goes on:
// the folder fields, the browse buttons, Start and the option boxes.
bool TakesInputBetweenRuns(const TControlLayout& control);

struct TSize {
  int width;
  int height;
};

// The design's geometry is for a screen of 96 dots per inch; on one of `dpi`, each value is
// scaled in proportion, rounded to the nearest pixel.
inline constexpr int kDesignDpi = 96;
int Scaled(int designPixels, int dpi);
TBounds Scaled(const TBounds& design, int dpi);

// The size a label or check box takes in the font the window really got, on a screen of `dpi`.
// `needs` is the size its caption needs there, as the toolkit measures it; for a check box it
// includes the box and the gap after it. A label (autoSize) is exactly what its caption needs.
// A check box keeps its design height, and widens only where its caption needs more than the
// design gave it, so that no caption is cut off. Any other control keeps its design size.
TSize FittedSize(const TControlLayout& control, TSize needs, int dpi = kDesignDpi);

// Where a control stands once the window's client area is `grown` larger than the design's.
// `placed` is where it stands in the design's (scaled, and fitted to its caption). Its anchors
// say which edges it keeps its distance from. A window smaller than the design counts
// as the design's size.
TBounds Anchored(const TControlLayout& control, const TBounds& placed, TSize grown);

// D2's text as the window opens: `setting` (the build's) below the user's documents folder
// `documents`, with the system's separators. `setting` stays as it is when it is a whole path,
// or when there is no documents folder to put it below.
std::string SourceFolderAtOpen(std::string_view documents,
                               std::string_view setting = kDefaultSourceFolder);

// The window's caption once a run has ended: the design's, then how the run ended ("done",
// "ended early", "stopped") and how many names came to each end. While no run has ended it is
// the design's alone.
std::string CaptionAfterRun(const TRunReport& report);
// While a run goes on: the design's, then how far it has come, in the progress's words.
std::string CaptionWhileRunning(const TRunProgress& progress);
// Once the window has asked the run to stop, until it has.
std::string CaptionWhileStopping();

// The box over the window when a run did not finish: the error, then the run's notices, then
// how many names it did not reach (each left as it was).
std::string EndBoxText(const TRunReport& report);
// The run's notices, one a line, for a box of their own after a run that finished.
std::string NoticesText(const TRunReport& report);

// What Start does with the two folder texts before it runs anything.
struct TStartCheck {
  enum class TKind {
    kRun,     // both name folders that can be listed, and not the same one
    kRefuse,  // the message names the folder, its field and what is wrong with it
    kAsk,     // a field is empty: the message asks whether to run on the current folder
  };
  TKind kind = TKind::kRun;
  std::string message;
};
// `currentFolder` is the folder an empty text stands for, as the user would read it.
TStartCheck CheckBeforeStart(const std::string& target, const std::string& source,
                             const std::string& currentFolder);

// Makes `memo` as the window opens: its one design line.
void SeedLogBox(TLogLines& memo);
