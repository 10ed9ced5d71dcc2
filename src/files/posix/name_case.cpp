#include "files/name_case.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <string_view>

namespace {

// The C library's Unicode character classes: C.UTF-8 is built into the C library (glibc has it
// without any installed locale), and a locale object of its own leaves the process's global
// locale alone. Where it is missing, the "C" locale maps ASCII letters only.
locale_t UnicodeCType() {
  static const locale_t ctype = [] {
    const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return unicode != static_cast<locale_t>(0)
               ? unicode
               : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return ctype;
}

// The code point encoded at the start of `bytes`, and the length of its encoding. The length
// is 0 when the bytes there are no well-formed UTF-8: a stray continuation byte, a cut
// sequence, an overlong form, a surrogate or a value past U+10FFFF.
struct TDecoded {
  char32_t codePoint;
  size_t length;
};

TDecoded DecodeUtf8(std::string_view bytes) {
  const auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t value = 0, smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return {0, 0};
  }
  if (bytes.size() < length) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {0, 0};
  }
  return {value, length};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string FoldNameCase(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  std::string_view rest = name;
  while (!rest.empty()) {
    // Most names are ASCII, whose letters map as the C library maps them.
    if (const char ascii = rest.front(); static_cast<unsigned char>(ascii) < 0x80) {
      key += ascii >= 'a' && ascii <= 'z' ? static_cast<char>(ascii - 'a' + 'A') : ascii;
      rest.remove_prefix(1);
      continue;
    }
    const TDecoded decoded = DecodeUtf8(rest);
    if (decoded.length == 0) {
      key += rest.front();
      rest.remove_prefix(1);
      continue;
    }
    // Windows maps each UTF-16 unit by itself, so the letters beyond U+FFFF, written there as
    // two surrogate units, keep their case; and a mapping must stay within the same plane.
    const char32_t c = decoded.codePoint;
    const auto upper =
        c > 0xFFFF ? c : static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), UnicodeCType()));
    AppendUtf8(key, upper <= 0xFFFF && !(upper >= 0xD800 && upper <= 0xDFFF) ? upper : c);
    rest.remove_prefix(decoded.length);
  }
  return key;
}
