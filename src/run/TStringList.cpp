#include "TStringList.h"

#include <algorithm>
#include <stdexcept>

#include "name_case.h"

namespace {

int IndexWhere(const std::vector<std::string>& items, auto matches) {
  const auto it = std::find_if(items.begin(), items.end(), matches);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

}  // namespace

int TStringList::IndexOf(const std::string& s) const {
  const std::string key = FoldNameCase(s);
  return IndexWhere(items_, [&key](const std::string& item) { return FoldNameCase(item) == key; });
}

int TStringList::IndexOfExact(const std::string& s) const {
  return IndexWhere(items_, [&s](const std::string& item) { return item == s; });
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Delete: no such index");
  items_.erase(items_.begin() + index);
}
