#include "TStringList.h"

#include <algorithm>
#include <stdexcept>

namespace {

unsigned char FoldCase(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

int IndexWhere(const std::vector<std::string>& items, auto matches) {
  const auto it = std::find_if(items.begin(), items.end(), matches);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

}  // namespace

int TStringList::IndexOf(const std::string& s) const {
  return IndexWhere(items_, [&s](const std::string& item) { return SameText(item, s); });
}

int TStringList::IndexOfExact(const std::string& s) const {
  return IndexWhere(items_, [&s](const std::string& item) { return item == s; });
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Delete: no such index");
  items_.erase(items_.begin() + index);
}
