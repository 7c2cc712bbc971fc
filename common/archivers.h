// Description files from archives: one interface asks for one named member
// of one archive and gets its bytes back, or none with the reason. Nothing
// is ever written where the caller works.
//
// The host reader opens the archive itself, without following a link and
// without blocking, and reads only a regular file. ZIP and LZH are read
// in-process (libarchive); ARJ, ARC, PAK and ZOO by the Debian tools arj,
// nomarch, arc and unar, each run under limits in a private temporary folder
// on that very open file (a link to the descriptor, which renaming the
// inbound file cannot redirect). A sysop's own executable named PKUNZIP,
// LHA, ARJ, ARC, PAK or ZOO on PATH takes over for its kind, run the same
// way with its extract command's words. A member is matched ignoring case
// and any folder inside the archive; links and folders are never read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/process_runner.h"

namespace zel {

enum class ArchiveKind { kZip, kLzh, kArj, kArc, kPak, kZoo };

// The DOS extract command of a kind, only text for the screen: "PKUNZIP -E",
// "LHA E", "ARJ E -e", "ARC E", "PAK E", "ZOO E".
std::string extractCommandText(ArchiveKind kind);

struct MemberRead {
  enum Outcome {
    kFound,
    kAbsent,      // the archive was read and holds no such member
    kUnreadable,  // damaged, no tool for it, a limit exceeded, not a regular file
  };
  Outcome outcome = kAbsent;
  std::string bytes;   // kFound: at most cap + 1 bytes, so that "too long" shows
  std::string reason;  // kUnreadable: why, for the log (no control bytes)
};

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  virtual MemberRead readMember(ArchiveKind kind, const std::string& archiveHostPath, std::string_view member,
                                size_t cap) = 0;
};

// Limits of an archiver child: unar's runtime needs about 80 MB of address
// space; a description file is far below the file size limit.
inline constexpr ProcessLimits kArchiverLimits{std::chrono::seconds(5), 512u << 20, 4, 1u << 20};

class HostArchiveReader : public ArchiveReader {
 public:
  explicit HostArchiveReader(ProcessRunner& runner, ProcessLimits limits = kArchiverLimits);
  MemberRead readMember(ArchiveKind kind, const std::string& archiveHostPath, std::string_view member,
                        size_t cap) override;

 private:
  // The sysop's own archiver for a kind; PATH is searched once per name and
  // value of PATH, not for every archive.
  std::optional<std::string> sysopArchiver(ArchiveKind kind);

  ProcessRunner& runner_;
  ProcessLimits limits_;
  std::unordered_map<std::string, std::optional<std::string>> onPath_;
};

// One member of an outside tool's listing.
struct ListedMember {
  std::string name;  // with its folder, as the tool shows it
  long index = -1;   // the tool's own number for it, where it has one
  bool regularFile = true;
};
// The members in "lsar -j" output (unar's lister); empty when it does not parse.
std::vector<ListedMember> parseLsarListing(std::string_view json);
// The members in "arj v" output: the lines "NNN) name".
std::vector<ListedMember> parseArjListing(std::string_view text);

}  // namespace zel
