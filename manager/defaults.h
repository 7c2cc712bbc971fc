// The Defaults screen: the eight text settings of the configuration header,
// typed through EDITOR and tested against the disk when accepted.
#pragma once

#include "manager/manager.h"

namespace zel {

// Returns when a field is left with Esc; the colour is then 7 on 0.
void DEFAULTS(Manager& m);

}  // namespace zel
