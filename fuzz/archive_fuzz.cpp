// The archive reader on ZIP and LZH archives: the input is written as the
// delivered file and FILE_ID.DIZ and DESC.SDI are asked of it as each kind,
// read in-process by libarchive.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/archivers.h"
#include "fuzz/fuzz_bbs.h"

namespace zel::fuzz {
namespace {

constexpr char kArchive[] = "fido/in/ARCHIVE";

// A found member is at most one byte over the cap; a reason is given for
// what cannot be read, fit for the log; nothing lands in the work folder.
void readOnce(ArchiveReader& reader, ArchiveKind kind, const std::string& path, const char* member, size_t cap) {
  const MemberRead r = reader.readMember(kind, path, member, cap);
  switch (r.outcome) {
    case MemberRead::kFound:
      if (r.bytes.size() > cap + 1) broken("member read past the cap");
      if (!r.reason.empty()) broken("reason with a found member");
      break;
    case MemberRead::kAbsent:
      if (!r.bytes.empty() || !r.reason.empty()) broken("bytes or reason with an absent member");
      break;
    case MemberRead::kUnreadable:
      if (r.reason.empty()) broken("unreadable without a reason");
      if (hasControlByte(r.reason) || r.reason.find_first_of("\r\n") != std::string::npos) {
        broken("control byte in a reason");
      }
      if (!r.bytes.empty()) broken("bytes with an unreadable member");
      break;
    default:
      broken("unknown outcome");
  }
}

}  // namespace
}  // namespace zel::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zel::fuzz::prepareProcess(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel::fuzz;
  FuzzBbs& bbs = FuzzBbs::instance();
  bbs.writeFile(kArchive, data, size);
  // No program may run: a refusing runner behind the reader.
  static RefusingRunner refusing;
  static zel::HostArchiveReader reader(refusing);
  const std::string path = bbs.host(kArchive);
  for (zel::ArchiveKind kind : {zel::ArchiveKind::kZip, zel::ArchiveKind::kLzh}) {
    readOnce(reader, kind, path, "FILE_ID.DIZ", 470);
    readOnce(reader, kind, path, "DESC.SDI", 80);
  }
  size_t inWork = 0;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.host("work"))) {
    (void)entry;
    ++inWork;
  }
  if (inWork != 1) broken("the work folder holds more than ZEL.CFG");
  return 0;
}
