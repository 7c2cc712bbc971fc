/*
 * Builds the test BBS tree of the header on a TempDir and maps DOS paths on drive C: to host
 * paths. The members are constructed in declaration order: ZEL_DRIVE_C is set to the folder,
 * prepared() creates the tree, and only then does cwd move into work. hostFs maps C: and D: to the
 * two folders, and fs wraps it. The config helpers build the standard two-area configuration and
 * the bytes a new config file should hold.
 */
#include "tests/support/test_bbs.h"

#include <cstdio>

#include "common/text.h"
#include "processor/filecrc.h"

namespace zel::testing {

namespace h = layout::header;

LocalDateTime testTime() { return LocalDateTime{1993, 1, 22, 2, 15, 7, 0}; }

namespace {

std::string prepared(const TempDir& dir) {
  // The folder names are in lower case, as the header expects of host names.
  for (const char* sub : {"fido/in", "files/utils", "files/secure", "files/default", "pcb", "work"}) {
    makeHostDir(dir / sub);
  }
  for (const char* file : {"pcb/utils.dir", "pcb/secure.dir", "pcb/default.dir"}) writeHostFile(dir / file, "");
  return dir / "work";
}

}  // namespace

// dir must be built before driveC and cwd use it, which its earlier declaration ensures.
TestBbs::TestBbs()
    : driveC("ZEL_DRIVE_C", dir.path()),
      cwd(prepared(dir)),
      clock(testTime()),
      hostFs(makeHostFileSystem({{'C', dir.path()}, {'D', driveD.path()}})),
      fs(*hostFs) {}

std::string TestBbs::host(const std::string& dosPath) const {
  // Files the programs made keep the case they were given; find them first.
  std::string existing = hostFs->hostPathFor(dosPath);
  if (hostFileExists(existing)) return existing;
  // Drops the drive letter and colon, so "C:\FIDO\IN\X.TIC" becomes "/fido/in/x.tic" under dir.
  std::string rest = dosPath.substr(2);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return dir.path() + lowerAscii(rest);
}

void TestBbs::put(const std::string& dosPath, std::string_view content) const {
  const std::string target = host(dosPath);
  // The parent folder is made first, so a file can be put into a folder the tree lacks.
  makeHostDir(target.substr(0, target.find_last_of('/')));
  writeHostFile(target, content);
}
std::string TestBbs::get(const std::string& dosPath) const { return readHostFile(host(dosPath)); }
bool TestBbs::has(const std::string& dosPath) const { return hostFileExists(host(dosPath)); }

AreaRecord TestBbs::areaRecord(const TestArea& area) {
  return areaRecordFrom({area.name, area.dosDir, area.pcbDirFile, area.password, area.msgBase, "ALL", " "});
}

ConfigFile TestBbs::standardConfig() const {
  ConfigFile config;
  ConfigHeader& hd = config.header;
  hd.setText(h::kNodeNumber, "1:234/5");
  hd.setText(h::kPcbDatPath, "C:\\PCB\\");
  hd.setText(h::kInboundDir, "C:\\FIDO\\IN\\");
  hd.setText(h::kDefaultDosDir, "C:\\FILES\\DEFAULT\\");
  hd.setText(h::kDefaultPcbDir, "C:\\PCB\\DEFAULT.DIR");
  hd.setText(h::kDefaultMsgBase, "");
  hd.setText(h::kDownloadTxt, "");
  hd.setText(h::kBatchFile, "");
  config.areas.push_back(areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", ""}));
  config.areas.push_back(areaRecord({"SECURE", "C:\\FILES\\SECURE\\", "C:\\PCB\\SECURE.DIR", "SECRET", ""}));
  return config;
}

std::string crcText(const std::string& data) {
  char hex[9];
  // The register starts at all ones and is inverted at the end; %X prints upper-case hex without
  // leading zeros.
  std::snprintf(hex, sizeof hex, "%X", ~CRC32UPD(0xFFFFFFFFu, data.data(), data.size()));
  return hex;
}

std::string configBytes(const ConfigFile& config) {
  ConfigHeader header = config.header;
  // The area count is set on a copy, so the config passed in is left as it was.
  header.setInteger(layout::header::kAreaCount, static_cast<int16_t>(config.areas.size()));
  std::string out(reinterpret_cast<const char*>(header.bytes().data()), layout::kHeaderSize);
  for (const AreaRecord& r : config.areas) {
    out.append(reinterpret_cast<const char*>(r.bytes().data()), layout::kAreaRecordSize);
  }
  return out;
}

std::string TestBbs::writeConfig(const ConfigFile& config) const {
  const std::string path = "C:\\WORK\\ZEL.CFG";
  // An empty file is created at the lower-case host path before writeConfigFile writes through
  // hostFs.
  writeHostFile(host(path), "");
  writeConfigFile(*hostFs, path, config);
  return path;
}

}  // namespace zel::testing
