// Real archives for tests, made by the Debian tools that create them (zip,
// arj, arc, jlha-utils), plus the hand-built ZOO fixture and a ZIP bomb.
// scripts/deps.sh installs the tools; a missing one fails the test that
// needs it with a message naming it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::testing {

enum class ArchiveTool {
  kZip,   // zip, storing links as links
  kArj,   // arj
  kArc,   // arc
  kLzh5,  // lha of jlha-utils: -lh5- (-lh0- for content that does not shrink)
  kLzh1,  // jlha's library through tests/support/lzh_method.java: -lh1-
};

struct ArchiveMember {
  std::string name;     // may hold a folder ("docs/file_id.diz"); a trailing "/" makes a folder
  std::string content;  // for a link: its target
  bool link = false;
};

// Makes an archive of the members and returns its bytes. extraArgs go
// before the archive name (switches such as arj's "-zcomment.txt"); files
// they name are given as sideFiles, which are not archived.
std::string makeArchive(ArchiveTool tool, const std::vector<ArchiveMember>& members,
                        const std::vector<std::string>& extraArgs = {},
                        const std::vector<ArchiveMember>& sideFiles = {});

// True when a program of that name is on PATH.
bool toolInstalled(std::string_view program);

// The hand-built ZOO archive of tests/fixtures/archives: FILE_ID.DIZ and
// README.TXT, both stored.
std::string zooFixture();
extern const char kZooFixtureDiz[];

// A ZIP archive holding one deflated member of inflatedSize zero bytes
// (about 1/160 of that in the file), built directly so that no test has to
// compress gigabytes. inflatedSize must stay below 4 GiB.
std::string zipBomb(std::string_view member, uint64_t inflatedSize);

// Text of n bytes: lines of "Line NN ..." ended by CR LF, shrinking well.
std::string descriptionText(size_t n);

}  // namespace zel::testing
