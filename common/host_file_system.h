// Parts of the host file services that tests call directly, where nothing
// seen from outside could make them happen on cue.
#pragma once

#include <cstdint>
#include <string>

namespace zel {

// Copies the first size bytes of the regular file in, from its start
// whatever its descriptor's position (which stays where it is), to out.
// Bytes the file gains meanwhile are left out; one cut meanwhile is copied
// to its new end. name is for errors.
void copyContents(int in, uint64_t size, int out, const std::string& name);

}  // namespace zel
