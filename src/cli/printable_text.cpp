#include "printable_text.h"

namespace {

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Appends `c` as a backslash escape: the C letter where there is one, else three octal digits.
void AppendEscape(std::string& out, unsigned char c) {
  static constexpr char kLetters[] = "abtnvfr";  // for the bytes 0x07 to 0x0D
  out += '\\';
  if (c >= 0x07 && c <= 0x0D) {
    out += kLetters[c - 0x07];
  } else {
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
  }
}

bool HoldsControl(const std::string& text) {
  for (const char c : text) {
    if (IsControl(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// Appends `text` with its control characters escaped and its backslashes doubled, and its
// double quotes escaped too when `quotes`.
void AppendEscaped(std::string& out, const std::string& text, bool quotes) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControl(byte)) {
      AppendEscape(out, byte);
    } else {
      if (c == '\\' || (quotes && c == '"')) out += '\\';
      out += c;
    }
  }
}

}  // namespace

bool NeedsQuoting(const std::string& name) {
  return HoldsControl(name) || name.find('"') != std::string::npos;
}

std::string QuotedName(const std::string& name) {
  if (!NeedsQuoting(name)) return name;
  std::string out = "\"";
  AppendEscaped(out, name, true);
  return out + '"';
}

std::string EscapedControls(const std::string& text) {
  if (!HoldsControl(text)) return text;
  std::string out;
  AppendEscaped(out, text, false);
  return out;
}
