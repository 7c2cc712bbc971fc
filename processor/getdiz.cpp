#include "processor/getdiz.h"

#include "common/dos_name.h"
#include "common/text.h"

namespace zel {

namespace {

// The DOS command the extraction stands for goes where the archiver's own
// output used to appear.
void showCommand(Run& run, const ArcType& type, const std::string& archivePath, const std::string& member) {
  run.progress().command(blankControlBytes(type.command + " " + archivePath + " " + member));
}

enum class Tried { kUsable, kNotUsable, kUnreadable };

struct Member {
  const char* name;
  int kind;
  size_t limit;
  std::string tooLongLog;
  std::string tooLongStatus;
  std::string unreadableLog;  // before the reason
};

Tried tryMember(Run& run, const std::string& archivePath, const ArcType& type, const Member& m, Description& out) {
  showCommand(run, type, archivePath, m.name);
  const MemberRead read = run.host.archives.readMember(*type.kind, run.fs.hostPathFor(archivePath), m.name, m.limit);
  if (read.outcome != MemberRead::kFound) {
    // One that cannot be read at all is worth a line in the log; the screen
    // says "not found" either way.
    if (read.outcome == MemberRead::kUnreadable) run.progress().logLines({m.unreadableLog + read.reason + "."});
    run.progress().status(std::string(m.name) + " not found.");
    return read.outcome == MemberRead::kUnreadable ? Tried::kUnreadable : Tried::kNotUsable;
  }
  run.progress().status(std::string(m.name) + " found.");
  if (read.bytes.size() > m.limit) {
    run.progress().logLines({m.tooLongLog});
    run.progress().status(m.tooLongStatus);
    return Tried::kNotUsable;
  }
  out.kind = m.kind;
  out.text = read.bytes;
  return Tried::kUsable;
}

}  // namespace

Description GETDIZ(Run& run, const std::string& archivePath, const ArcType& type) {
  Description found;
  const Member diz{kDizName,
                   1,
                   kDizLimit,
                   "D - FILE_ID.DIZ not used from archive " + archivePath + " - Length > 450 bytes.",
                   "FILE_ID.DIZ is greater than 450 bytes",
                   "D - FILE_ID.DIZ not read from archive " + archivePath + " - "};
  // An archive that could not be read once is not read again: a second
  // try would cost a limit again.
  if (tryMember(run, archivePath, type, diz, found) == Tried::kNotUsable) {
    run.progress().clearPreview();
    const Member sdi{kSdiName,
                     2,
                     kSdiLimit,
                     "S - DECS.SDI not used from archive " + archivePath + " - Length > 85 bytes.",
                     "DESC.SDI is greater than 85 bytes",
                     "S - DESC.SDI not read from archive " + archivePath + " - "};
    tryMember(run, archivePath, type, sdi, found);
  }
  run.progress().clearPreview();
  return found;
}

Description checkArchiveDescription(Run& run, const std::string& deliveredPath) {
  const ArcType type = ARCTYPE(run.fs, deliveredPath);
  if (!type.kind) return {};
  run.progress().status("Checking for FILE_ID.DIZ or DESC.SDI...  Archive type is " + type.name);
  return GETDIZ(run, deliveredPath, type);
}

}  // namespace zel
