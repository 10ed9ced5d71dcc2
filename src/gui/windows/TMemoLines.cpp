#include "TMemoLines.h"

#include <algorithm>
#include <utility>

#include "platform/windows/utf16.h"

namespace {

// Replacing a line costs an EDIT as much as 30 lines given afresh. (Under Wine, in a memo of
// 5 000 lines: 0.8 ms against 26 µs a line.) When the replaces would cost more than the whole
// text, the whole text is given again.
constexpr size_t kLinesAsDearAsAReplace = 30;

// Lines [first, last) of `lines`, one after the other, each but the first after a line break.
std::wstring Joined(const std::vector<std::string>& lines, size_t first, size_t last) {
  std::wstring text;
  for (size_t i = first; i < last; ++i) {
    if (i > first) text += L"\r\n";
    text += Utf16FromUtf8(lines[i]);
  }
  return text;
}

}  // namespace

TMemoLines::TMemoLines(HWND memo) : memo_(memo) {
  // A multi-line EDIT takes 30000 characters unless told otherwise; a run over a large folder
  // writes more.
  SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(memo_, L"");
}

void TMemoLines::Clear() {
  lines_.clear();
  cleared_ = true;
  shown_ = 0;
  changed_.clear();
  lastChanged_ = 0;
}

std::string TMemoLines::Get(int index) const {
  return lines_.at(static_cast<size_t>(index));
}

void TMemoLines::Put(int index, const std::string& line) {
  lines_.at(static_cast<size_t>(index)) = line;
  if (index < shown_) changed_.insert(index);
  lastChanged_ = index;
}

void TMemoLines::Add(const std::string& line) {
  lines_.push_back(line);
  lastChanged_ = Count() - 1;
}

void TMemoLines::Show(int count) {
  const int shown = std::max(shown_, std::min(count, Count()));
  if (!cleared_ && changed_.empty() && shown_ == shown) return;
  // An EDIT draws its scroll bars again on every change of its text, which costs more than the
  // change (under Wine some 30 ms, whatever the change). One not visible draws nothing, so the
  // memo takes its changes hidden and is drawn once after. (WM_SETREDRAW would do the same,
  // but Wine's EDIT does not heed it.)
  const LONG_PTR style = GetWindowLongPtrW(memo_, GWL_STYLE);
  SetWindowLongPtrW(memo_, GWL_STYLE, style & ~WS_VISIBLE);
  // A run changes a few neighbouring lines at a time (those of the names it has just done), so
  // changed lines with few unchanged ones between them are given again in one replace.
  std::vector<std::pair<int, int>> ranges;  // [first, last] of the shown lines
  for (const int index : changed_) {
    if (!ranges.empty() &&
        index - ranges.back().second <= static_cast<int>(kLinesAsDearAsAReplace)) {
      ranges.back().second = index;
    } else {
      ranges.emplace_back(index, index);
    }
  }
  size_t cost = static_cast<size_t>(shown - shown_);
  for (const auto& [first, last] : ranges) {
    cost += kLinesAsDearAsAReplace + static_cast<size_t>(last - first + 1);
  }
  if (cleared_ || cost > static_cast<size_t>(shown)) {
    SetWindowTextW(memo_, Joined(lines_, 0, static_cast<size_t>(shown)).c_str());
  } else {
    for (const auto& [first, last] : ranges) ShowLines(first, last);
    if (shown_ < shown) {
      const std::wstring added =
          (shown_ > 0 ? L"\r\n" : L"") +
          Joined(lines_, static_cast<size_t>(shown_), static_cast<size_t>(shown));
      const LRESULT end = GetWindowTextLengthW(memo_);
      SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(end), end);
      SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
    }
  }
  cleared_ = false;
  shown_ = shown;
  changed_.clear();
  // Lines are never wrapped, so the EDIT's line i is the text's line i.
  const int caretLine = std::max(std::min(lastChanged_, shown_ - 1), 0);
  const LRESULT start = SendMessageW(memo_, EM_LINEINDEX, static_cast<WPARAM>(caretLine), 0);
  SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(start), start);
  SendMessageW(memo_, EM_SCROLLCARET, 0, 0);
  SetWindowLongPtrW(memo_, GWL_STYLE, style);
  RedrawWindow(memo_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE);
}

void TMemoLines::ShowLines(int first, int last) const {
  const LRESULT start = SendMessageW(memo_, EM_LINEINDEX, static_cast<WPARAM>(first), 0);
  const LRESULT lastStart = SendMessageW(memo_, EM_LINEINDEX, static_cast<WPARAM>(last), 0);
  const LRESULT end =
      lastStart + SendMessageW(memo_, EM_LINELENGTH, static_cast<WPARAM>(lastStart), 0);
  const std::wstring text =
      Joined(lines_, static_cast<size_t>(first), static_cast<size_t>(last) + 1);
  SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(start), end);
  SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}
