#include "processor/run.h"

namespace zel {

int AreaTable::find(const std::string& name) const {
  for (int i = 1; i <= count(); ++i) {
    if (entries[static_cast<size_t>(i)].areaName == name) return i;
  }
  return 0;
}

int AreaTable::lookup(const std::string& name) const {
  int index = find(name);
  return index != 0 ? index : unknownIndex();
}

}  // namespace zel
