// The file services of the host. Whatever they remember of the host (the
// drive map, resolved names, folder listings, descriptors kept open) belongs
// to the object, so two of them with different drive maps never meet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/dos_path.h"
#include "common/file_system.h"

namespace zel {

class HostFileSystem : public FileSystem {
 public:
  // The host path this object resolved path to before, without looking at
  // the disk; nullopt when it has not (see PathResolver).
  virtual std::optional<std::string> rememberedHostPath(const std::string& path) = 0;
};

// File services on the given drives. hostFileSystem() is the process's one
// object, on the drives of the environment as they were when it was made.
std::unique_ptr<HostFileSystem> makeHostFileSystem(const DriveMap& drives);

// Copies the first size bytes of the regular file in, from its start
// whatever its descriptor's position (which stays where it is), to out.
// Bytes the file gains meanwhile are left out; one cut meanwhile is copied
// to its new end. name is for errors. Called by tests directly, where
// nothing seen from outside could make it happen on cue.
void copyContents(int in, uint64_t size, int out, const std::string& name);

}  // namespace zel
