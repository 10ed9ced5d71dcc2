#include "TMemoLines.h"

#include "platform/windows/utf16.h"

TMemoLines::TMemoLines(HWND memo) : memo_(memo) {
  // A multi-line EDIT takes 30000 characters unless told otherwise; a run over a large folder
  // writes more.
  SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(memo_, L"");
}

void TMemoLines::Clear() {
  lines_.clear();
  changed_ = true;
  lastChanged_ = 0;
}

std::string TMemoLines::Get(int index) const {
  return lines_.at(static_cast<size_t>(index));
}

void TMemoLines::Put(int index, const std::string& line) {
  lines_.at(static_cast<size_t>(index)) = line;
  changed_ = true;
  lastChanged_ = index;
}

void TMemoLines::Add(const std::string& line) {
  lines_.push_back(line);
  changed_ = true;
  lastChanged_ = Count() - 1;
}

void TMemoLines::Show() {
  if (!changed_) return;
  changed_ = false;
  std::wstring text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += L"\r\n";
    text += Utf16FromUtf8(lines_[i]);
  }
  SetWindowTextW(memo_, text.c_str());
  // Lines are never wrapped, so the EDIT's line i is the text's line i.
  const LRESULT start = SendMessageW(memo_, EM_LINEINDEX, static_cast<WPARAM>(lastChanged_), 0);
  SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(start), start);
  SendMessageW(memo_, EM_SCROLLCARET, 0, 0);
}
