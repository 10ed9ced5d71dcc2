#include "TMemoLines.h"

#include "utf16.h"

TMemoLines::TMemoLines(HWND memo) : memo_(memo) {
  // A multi-line EDIT takes 30000 characters unless told otherwise; a run over a large folder
  // writes more.
  SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(memo_, L"");
}

void TMemoLines::Clear() {
  lines_.clear();
  SetWindowTextW(memo_, L"");
}

std::string TMemoLines::Get(int index) const {
  return lines_.at(static_cast<size_t>(index));
}

void TMemoLines::Put(int index, const std::string& line) {
  lines_.at(static_cast<size_t>(index)) = line;
  // Lines are never wrapped, so the EDIT's line i is the text's line i.
  const LRESULT start = SendMessageW(memo_, EM_LINEINDEX, static_cast<WPARAM>(index), 0);
  const LRESULT length = SendMessageW(memo_, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
  SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(start), start + length);
  ReplaceSelection(Utf16FromUtf8(line));
}

void TMemoLines::Add(const std::string& line) {
  // An empty EDIT still shows one empty line: the first line takes it.
  const bool first = lines_.empty();
  lines_.push_back(line);
  const int end = GetWindowTextLengthW(memo_);
  SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(end), end);
  ReplaceSelection((first ? L"" : L"\r\n") + Utf16FromUtf8(line));
}

void TMemoLines::ReplaceSelection(const std::wstring& text) {
  SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(memo_, EM_SCROLLCARET, 0, 0);
}
