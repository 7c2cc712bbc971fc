// EDITOR: the one-line field editor through which the manager takes every
// typed value.
#pragma once

#include <string>

#include "manager/manager.h"

namespace zel {

// Edits text on the cursor's row over columns firstCol to lastCol in the
// current colour, starting at the cursor's column (clamped to the field).
// Returns when a key ends editing: Enter, Esc, a key it does not handle, or
// a move off either end of the field (Left or Backspace on the first
// position, Right on the last). A character typed on the last position
// leaves the cursor past the field; a full field then takes no more
// characters, nor does insert mode push one out of it: the bell rings
// instead. text comes back as the field's content without trailing blanks
// (also on Esc); key holds the last key.
// REQUIRES: 1 <= firstCol <= lastCol <= 80.
void EDITOR(Keyboard& keyboard, std::string& text, int firstCol, int lastCol, int& key);

}  // namespace zel
