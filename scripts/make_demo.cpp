// Creates a small demo BBS: a folder that stands for drive C: with an
// inbound directory full of tick files, two file areas, PCBoard DIR files,
// DOWNLOAD.TXT, a batch file and the configuration file.
//
//   zel_make_demo FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/config_model.h"
#include "common/file_system.h"
#include "processor/filecrc.h"

namespace {

namespace fs = std::filesystem;
namespace h = zel::layout::header;

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string crcOf(const std::string& data) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", ~zel::CRC32UPD(0xFFFFFFFFu, data.data(), data.size()));
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zel_make_demo FOLDER\n");
    return 1;
  }
  const fs::path c = fs::absolute(argv[1]);
  for (const char* d : {"fido/in", "files/utils", "files/nasa", "files/other", "pcb", "zeltran"}) {
    fs::create_directories(c / d);
  }
  for (const char* f : {"pcb/utils.dir", "pcb/nasa.dir", "pcb/other.dir"}) write(c / f, "");
  write(c / "pcb/download.txt", "");
  write(c / "zeltran/after.sh",
        "#!/bin/sh\n# Runs after every imported file; records what it was given.\n"
        "echo \"$(date '+%F %T') imported $1\" >> batch.log\n");
  ::chmod((c / "zeltran/after.sh").c_str(), 0755);

  // The delivered files and their tick files, as mailers leave them today:
  // lower-case names, CR LF or LF line ends, eight CRC digits, Pw last.
  const std::string file1 = "Demo utility, version 1.0\r\n";
  const std::string file2 = std::string(40000, '*') + "\r\nAstronomy picture\r\n";
  const std::string file3 = "A text with a long description.\r\n";
  const std::string file4 = "This file arrives damaged.\r\n";
  write(c / "fido/in/file1.zip", file1);
  write(c / "fido/in/ap261212.zip", file2);
  write(c / "fido/in/readme.txt", file3);
  write(c / "fido/in/broken.zip", file4);
  write(c / "fido/in/orphan.zip", "nobody wants me\r\n");

  write(c / "fido/in/demo0001.tic", "Area UTILS\r\nFile file1.zip\r\nDesc Demo utility, version 1.0\r\nCrc " +
                                        crcOf(file1) + "\r\nOrigin 1:234/5\r\n");
  write(c / "fido/in/demo0002.tic",
        "Created by a modern tick processor\nFile AP261212.ZIP\nArea NASA\nAreadesc NASA pictures\n"
        "Desc NASA Astronomy Picture of the Day, 12 December\nLdesc NASA Astronomy Picture\nSize " +
            std::to_string(file2.size()) + "\nCrc " + crcOf(file2) +
            "\nPath 1:153/757 1765000000\nSeenby 1:153/757\nPw DEMOPW\n");
  write(c / "fido/in/demo0003.tic",
        "Area UTILS\r\nFile README.TXT\r\nDesc \"A plain text, with a description much longer than one line of a "
        "DIR listing\"\r\nCrc " +
            crcOf(file3) + "\r\n");
  write(c / "fido/in/demo0004.tic", "Area UTILS\r\nFile BROKEN.ZIP\r\nDesc Arrives damaged\r\nCrc 12345678\r\n");
  write(c / "fido/in/demo0005.tic", "Area NOWHERE\r\nFile ORPHAN.ZIP\r\nDesc An area nobody set up\r\nCrc 0\r\n");

  zel::ConfigFile config;
  zel::ConfigHeader& hd = config.header;
  hd.setText(h::kNodeNumber, "1:234/5");
  hd.setText(h::kPcbDatPath, "C:\\PCB\\");
  hd.setText(h::kInboundDir, "C:\\FIDO\\IN\\");
  hd.setText(h::kDefaultDosDir, "C:\\FILES\\OTHER\\");
  hd.setText(h::kDefaultPcbDir, "C:\\PCB\\OTHER.DIR");
  hd.setText(h::kDefaultMsgBase, "");
  hd.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
  hd.setText(h::kBatchFile, "C:\\ZELTRAN\\AFTER.SH");
  config.areas.push_back(
      zel::areaRecordFrom({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "", "ALL", " "}));
  config.areas.push_back(
      zel::areaRecordFrom({"NASA", "C:\\FILES\\NASA\\", "C:\\PCB\\NASA.DIR", "DEMOPW", "", "ALL", " "}));
  write(c / "zeltran/zeltran.cfg", "");
  zel::writeConfigFile(zel::hostFileSystem(), (c / "zeltran/zeltran.cfg").string(), config);
  std::printf("Demo BBS created in %s (drive C:)\n", c.c_str());
  return 0;
}
