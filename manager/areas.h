// The Area definitions screen: the 200 area slots, forty to a page, and the
// form that edits the selected slot.
#pragma once

#include "manager/manager.h"

namespace zel {

// Returns on Esc in the list, after storing the number of used slots as
// areaCount; the colour is then 7 on 0.
void AREAS(Manager& m);

// Moves the used slots to the front in their order; free slots go behind.
void GATHER(Manager& m);
int countUsedSlots(const Manager& m);

}  // namespace zel
