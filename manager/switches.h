// The Switches screen: the nine switches of the configuration header,
// changed with Enter and explained with F1.
#pragma once

#include "manager/manager.h"

namespace zel {

// Returns on Esc; the colour is then 7 on 0.
void SWITCHES(Manager& m);

}  // namespace zel
