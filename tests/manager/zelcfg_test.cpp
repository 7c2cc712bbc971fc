// Start-up, main menu, loading and saving of the manager, driven by key
// lists on a real folder tree mapped as drive C:.
#include "manager/zelcfg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/file_error.h"
#include "manager/config_text.h"
#include "tests/manager/screen_check.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::TestBbs;
using testing::textAt;

// The file name ManagerRun::run passes by default. The TestBbs holds no file by that name unless a
// test writes one.
const std::string kCfg = "C:\\WORK\\NEW.CFG";

struct ManagerRun {
  TestBbs bbs;
  testing::GuardedConsole console;
  Manager m{console, bbs.fs};
  // A pause of 0 ms, so messages that pause before going on do not slow the tests.
  ManagerRun() { m.keyboard.pauseMs = 0; }
  int run(std::vector<int> keys, std::vector<std::string> args = {"C:\\WORK\\NEW.CFG"}) {
    console.keys.assign(keys.begin(), keys.end());
    // Returns the exit code that runZelcfg gives for the parsed arguments.
    return runZelcfg(m, parseManagerArguments(args));
  }
  const Screen& screen() const { return console.screen(); }
};

ConfigFile configWithAreas(int n) {
  // Sets the node number and puts two marker bytes at header offsets 13 and 300, so a save can be
  // checked for keeping bytes it does not edit. Area i alternates: odd i gets '*' and kFlagTrue,
  // even i a blank and kFlagFalse.
  ConfigFile config;
  config.header.setText(h::kNodeNumber, "1:234/5");
  config.header.bytes()[13] = 0xAB;  // reserved
  config.header.bytes()[300] = 0xCD;
  for (int i = 1; i <= n; ++i) {
    Area f;
    f.areaName = "AREA" + std::to_string(i);
    f.dosDir = "C:\\FILES\\A" + std::to_string(i) + "\\";
    f.msgSecurity = i % 2 ? '*' : ' ';
    f.echoMsgs = i % 2 ? kFlagTrue : kFlagFalse;
    config.areas.push_back(areaRecordFrom(f));
  }
  return config;
}

// The file as writeConfigFile leaves it: areaCount is the number of areas.
std::string bytesOf(const ConfigFile& c) { return testing::configBytes(c); }

TEST(ZelcfgTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool mono;
    std::string name;
  };
  // The first argument that is not /m or /M, in either case, is the file name, and later names are
  // ignored. "/MONO" counts as a name, and no arguments leave the name empty in edit mode.
  const std::vector<Case> cases = {
      {{"zel.cfg"}, false, "zel.cfg"},      {{"zel.cfg", "/m"}, true, "zel.cfg"}, {{"/M", "Zel.Cfg"}, true, "Zel.Cfg"},
      {{"a.cfg", "b.cfg"}, false, "a.cfg"}, {{"/MONO"}, false, "/MONO"},          {{}, false, ""},
  };
  for (const Case& c : cases) {
    ManagerCommandLine cmd = parseManagerArguments(c.args);
    EXPECT_EQ(cmd.mode, ManagerMode::kEdit) << c.name;
    EXPECT_EQ(cmd.mono, c.mono) << c.name;
    EXPECT_EQ(cmd.fileName, c.name);
  }
}

TEST(ZelcfgTest, CommandLineOptions) {
  struct Case {
    std::vector<std::string> args;
    ManagerMode mode;
    std::string fileName;
    std::string textName;
    std::string error;
  };
  // -h or --help anywhere wins, and "--" lets a name start with "-". An escape byte in an unknown
  // option is printed as a blank.
  const std::vector<Case> cases = {
      {{"--help"}, ManagerMode::kHelp, "", "", ""},
      {{"a.cfg", "-h"}, ManagerMode::kHelp, "", "", ""},
      {{"--version"}, ManagerMode::kVersion, "", "", ""},
      {{"--export", "a.cfg"}, ManagerMode::kExport, "a.cfg", "", ""},
      {{"a.cfg", "--export"}, ManagerMode::kExport, "a.cfg", "", ""},
      {{"--import", "a.txt", "a.cfg"}, ManagerMode::kImport, "a.cfg", "a.txt", ""},
      {{"--import", "-", "a.cfg"}, ManagerMode::kImport, "a.cfg", "-", ""},
      {{"--", "-odd.cfg"}, ManagerMode::kEdit, "-odd.cfg", "", ""},
      {{"--export", "--", "-odd.cfg"}, ManagerMode::kExport, "-odd.cfg", "", ""},
      {{"-x", "a.cfg"}, ManagerMode::kUsageError, "", "", "unknown option -x"},
      {{"--verbose"}, ManagerMode::kUsageError, "", "", "unknown option --verbose"},
      {{"--export"}, ManagerMode::kUsageError, "", "", "--export takes one configuration file"},
      {{"--export", "a.cfg", "b.cfg"}, ManagerMode::kUsageError, "", "", "--export takes one configuration file"},
      {{"--import", "a.txt"}, ManagerMode::kUsageError, "", "", "--import takes a text file and a configuration file"},
      {{"--export", "--import", "a", "b"},
       ManagerMode::kUsageError,
       "",
       "",
       "--export and --import exclude each other"},
      {{"-\x1B[2J"}, ManagerMode::kUsageError, "", "", "unknown option - [2J"},
  };
  for (const Case& c : cases) {
    const ManagerCommandLine cmd = parseManagerArguments(c.args);
    // Every case has at least one argument, so args[0] can label it.
    EXPECT_EQ(cmd.mode, c.mode) << c.args[0];
    EXPECT_EQ(cmd.fileName, c.fileName) << c.args[0];
    EXPECT_EQ(cmd.textName, c.textName) << c.args[0];
    EXPECT_EQ(cmd.error, c.error) << c.args[0];
  }
}

TEST(ZelcfgTest, NoFileNameSoundsTheAlarmAndExitsWithOne) {
  ManagerRun r;
  // No arguments at all gives exit code 1, the message on row 1 and exactly this sequence of
  // tones.
  EXPECT_EQ(r.run({}, {}), 1);
  EXPECT_TRUE(textAt(r.screen(), 1, 1, "No configuration file specified!"));
  EXPECT_EQ(r.console.tones, (std::vector<std::pair<int, int>>{{700, 1}, {32400, 1}, {700, 1}, {32400, 1}, {700, 1}}));
}

TEST(ZelcfgTest, MissingFileDeclinedLeavesNothingAndExitsWithZero) {
  ManagerRun r;
  // Answering 'n' to the create question writes nothing, clears the screen and exits with 0. The
  // one beep goes with the question.
  EXPECT_EQ(r.run({'n'}), 0);
  EXPECT_FALSE(r.bbs.has(kCfg));
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(testing::rowBlank(r.screen(), row)) << row;
  EXPECT_EQ(r.console.beeps, 1);
}

TEST(ZelcfgTest, MissingFileCreatedIs455BytesBeforeAnyMenuChoice) {
  ManagerRun r;
  // The prompt, seen before the answer.
  r.console.keys = {};
  r.m.fileName = kCfg;
  ManagerRun prompt;
  // Esc is the only key, so the one screen seen is the wait for the answer.
  prompt.run({27});
  ASSERT_EQ(prompt.console.seen.size(), 1u);
  const Screen& asked = prompt.console.seen[0];
  const std::string question = kCfg + " does not exist.  Create it now? ";
  // The 48-character question starts at column 16, which is 40 minus half its length.
  EXPECT_TRUE(textAt(asked, 12, 24 - 8, question, 10, 0));
  const std::string startBanner = bannerText(4);
  // The banner is centred on column 40 but never starts left of column 1.
  EXPECT_TRUE(textAt(asked, 1, std::max(1, 40 - halfRounded(startBanner.size())), startBanner, 9, 0));

  // "y", then Down three times to "Quit - No save" and Enter.
  EXPECT_EQ(r.run({'y', kKeyDown, kKeyDown, kKeyDown, kKeyEnter}), 0);
  // The file is already there although Quit - No save was chosen: 455 bytes of NUL, which is 313 +
  // 142.
  EXPECT_EQ(r.bbs.get(kCfg), std::string(455, '\0'));
  // The menu stays on the screen.
  EXPECT_TRUE(textAt(r.screen(), 12, 30, "   Quit - No save  ", 14, 4));
}

TEST(ZelcfgTest, MainMenuLayoutHighlightAndColours) {
  for (bool mono : {false, true}) {
    ManagerRun r;
    r.bbs.writeConfig(configWithAreas(0));
    std::vector<std::string> args = {"C:\\WORK\\ZEL.CFG"};
    if (mono) args.push_back("/M");
    // Five Downs from the first item stop on Quit & Save, the fifth item. Up goes back to Quit -
    // No save, which Enter picks.
    r.run({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyUp, kKeyEnter}, args);
    const Screen& s = r.screen();
    const int frameFg = 7, frameBg = mono ? 0 : 4;
    const std::string banner = bannerText(2);
    EXPECT_TRUE(textAt(s, 1, 40 - halfRounded(banner.size()), banner, mono ? 7 : 9, 0));
    EXPECT_TRUE(textAt(s, 7, 28, "\xC9\xCD\xCD\xCD\xCD\xCD", frameFg, frameBg));
    EXPECT_TRUE(textAt(s, 7, 34, " Main Menu ", mono ? 0 : 4, mono ? 7 : 7));
    EXPECT_TRUE(textAt(s, 7, 45, "\xCD\xCD\xCD\xCD\xCD\xBB", frameFg, frameBg));
    EXPECT_TRUE(textAt(s, 8, 28, "\xBA" + std::string(21, ' ') + "\xBA", frameFg, frameBg));
    EXPECT_TRUE(textAt(s, 15, 28, "\xC8" + std::string(21, '\xCD') + "\xBC", frameFg, frameBg));
    // Items are 14 on 4 in colour and 7 on 0 in monochrome.
    EXPECT_TRUE(textAt(s, 9, 30, "Default information", 7 + (mono ? 0 : 7), mono ? 0 : 4));
    EXPECT_TRUE(textAt(s, 10, 28, "\xBA ", frameFg, frameBg));
    // Down past the end stays on "Quit & Save"; Up moves to "Quit - No save",
    // which ends the program with the menu left on the screen.
    EXPECT_TRUE(textAt(s, 12, 30, "   Quit - No save  ", mono ? 7 : 14, mono ? 0 : 4));
    EXPECT_TRUE(textAt(s, 13, 30, "    Quit & Save    ", mono ? 7 : 14, mono ? 0 : 4));
    EXPECT_EQ(s.fg(), 7);
    EXPECT_EQ(s.bg(), 0);
  }
}

TEST(ZelcfgTest, UpOnTheFirstItemStaysAndUnconfiguredKeysIncludingEscShowTheMessage) {
  ManagerRun r;
  r.bbs.writeConfig(configWithAreas(0));
  // Up on the first item does nothing; Esc gives "Key not configured!",
  // which a key press ends early: that key (Down) is then taken by the
  // menu, not lost.
  r.run({kKeyUp, kKeyDown, 27, kKeyDown, kKeyDown, kKeyEnter}, {"C:\\WORK\\ZEL.CFG"});
  // The one beep comes with "Key not configured!".
  EXPECT_EQ(r.console.beeps, 1);
  EXPECT_TRUE(textAt(r.screen(), 12, 30, "   Quit - No save  "));
  EXPECT_TRUE(testing::rowBlank(r.screen(), 22));
}

// Keeps row 22 as it was when the first pause began.
class SnapshotConsole : public testing::GuardedConsole {
 public:
  // Only the first forced refresh is kept, because the message is on row 22 during its pause and
  // gone once the pause ends.
  void refresh(bool force) override {
    GuardedConsole::refresh(force);
    if (force && row22.empty()) {
      row22 = screen().rowText(22);
      colour22 = screen().at(22, 30);
    }
  }
  std::string row22;
  Cell colour22;
};

TEST(ZelcfgTest, KeyNotConfiguredMessageAndItsColours) {
  for (bool mono : {false, true}) {
    testing::TestBbs bbs;
    bbs.writeConfig(configWithAreas(0));
    SnapshotConsole console;
    Manager m(console, bbs.fs);
    m.keyboard.pauseMs = 0;
    console.keys = {'x', kKeyDown, kKeyDown, kKeyDown, kKeyEnter};
    std::vector<std::string> args = {"C:\\WORK\\ZEL.CFG"};
    if (mono) args.push_back("/m");
    EXPECT_EQ(runZelcfg(m, parseManagerArguments(args)), 0);
    // Columns 30 to 48 of row 22. colour22 is the cell at column 30, the 'K'.
    EXPECT_EQ(console.row22.substr(29, 19), "Key not configured!");
    EXPECT_EQ(console.colour22, (Cell{'K', static_cast<uint8_t>(mono ? 7 : 4), 0}));
    EXPECT_EQ(console.beeps, 1);
    EXPECT_TRUE(testing::rowBlank(console.screen(), 22));
  }
}

TEST(ZelcfgTest, ReturningFromSwitchesHighlightsSwitches) {
  ManagerRun r;
  r.bbs.writeConfig(configWithAreas(0));
  // Down and Enter open Switches, and Esc comes back. Two Downs reach Quit - No save, the fourth
  // item, only if the menu started again on Switches.
  r.run({kKeyDown, kKeyEnter, 27, kKeyDown, kKeyDown, kKeyEnter}, {"C:\\WORK\\ZEL.CFG"});
  // Switches (2) was remembered: two Downs from it reach "Quit - No save".
  EXPECT_TRUE(textAt(r.screen(), 12, 30, "   Quit - No save  "));
  EXPECT_TRUE(textAt(r.screen(), 10, 30, "     Switches      ", 14, 4));
}

TEST(ZelcfgTest, QuitAndSaveOfThreeAreasOverFiveKeepsTheTailAndReservedBytes) {
  ManagerRun r;
  const ConfigFile five = configWithAreas(5);
  r.bbs.writeConfig(five);
  const std::string host = r.bbs.host("C:\\WORK\\ZEL.CFG");
  ::chmod(host.c_str(), 0640);
  std::vector<int> keys = {kKeyDown, kKeyDown, kKeyEnter};  // Area definitions
  // Slot 4: clear the name, leave the form; slot 4 is now the old area 5.
  for (int k : {kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, 27}) {
    keys.push_back(k);
  }
  // Again on slot 4, clear it, leave the form and the screen.
  for (int k : {kKeyEnter, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, 27, 27}) keys.push_back(k);
  for (int k : {kKeyDown, kKeyDown, kKeyEnter}) keys.push_back(k);  // Quit & Save
  // After the area screen, Area definitions (item 3) is selected again, so two Downs reach Quit &
  // Save.
  EXPECT_EQ(r.run(keys, {"C:\\WORK\\ZEL.CFG"}), 0);

  const std::string saved = r.bbs.get("C:\\WORK\\ZEL.CFG");
  const std::string old = bytesOf(five);
  // The saved file is as long as the five-area file. Only three areas are written and the count
  // says 3, while the bytes after them are kept.
  ASSERT_EQ(saved.size(), old.size());
  ConfigFile three = five;
  three.areas.resize(3);
  three.header.setInteger(h::kAreaCount, 3);
  // With three areas the records end at 313 + 3*142 = 739. Everything from byte 739 on comes from
  // the old file: the records of old areas 4 and 5.
  const std::string expected = bytesOf(three) + old.substr(313 + 3 * 142);
  EXPECT_EQ(saved, expected);
  ConfigReadResult back = readConfigFile(r.bbs.fs, "C:\\WORK\\ZEL.CFG");
  EXPECT_EQ(back.config.areas.size(), 3u);
  // The bytes that no screen edits come back unchanged.
  EXPECT_EQ(static_cast<uint8_t>(saved[13]), 0xAB);
  EXPECT_EQ(static_cast<uint8_t>(saved[300]), 0xCD);
  struct stat st;
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Leaving the manager clears every row.
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(testing::rowBlank(r.screen(), row));
}

TEST(ZelcfgTest, UntouchedFileIsSavedByteForByte) {
  ManagerRun r;
  ConfigFile config = configWithAreas(2);
  // Fields never written (NUL bytes) and a NUL security byte survive too.
  config.areas[1].setByte(layout::area::kMsgSecurity.offset, 0);
  config.areas[1].bytes()[layout::area::kPcbDirFile.offset] = 0;
  r.bbs.writeConfig(config);
  // Up on the first item stays, and four Downs reach Quit & Save. Nothing is edited, so the file
  // must come back byte for byte.
  r.run({kKeyUp, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter}, {"C:\\WORK\\ZEL.CFG"});
  EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), bytesOf(config));
}

// The names in a host folder, sorted.
std::vector<std::string> entriesOf(const std::string& hostDir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(hostDir)) names.push_back(e.path().filename());
  // Sorted, so comparisons do not depend on the order in which the folder lists its names.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const std::string& host) {
  struct stat st;
  // lstat gives a link's own mode, not its target's; a missing name gives 0.
  return ::lstat(host.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A file that an attacker would like root to overwrite, and links to it
// planted at the name the manager used to write its temporary file under,
// in every spelling the old name resolution would find.
struct PlantedLinks {
  // The victim holds "precious" at mode 0600, and each of the two names in work, lower and upper
  // case, is a link to it. untouched() checks both the victim's text and its mode.
  explicit PlantedLinks(const TestBbs& bbs) : victim(bbs.dir / "pcb/victim.dat") {
    testing::writeHostFile(victim, "precious");
    ::chmod(victim.c_str(), 0600);
    for (const char* name : {"work/zel.cfg.zelcfg-new", "work/ZEL.CFG.ZELCFG-NEW"}) {
      std::filesystem::create_symlink(victim, bbs.dir / name);
    }
  }
  ::testing::AssertionResult untouched() const {
    if (testing::readHostFile(victim) != "precious") return ::testing::AssertionFailure() << "victim written";
    if ((modeOf(victim) & 07777) != 0600) return ::testing::AssertionFailure() << "victim's mode changed";
    return ::testing::AssertionSuccess();
  }
  std::string victim;
};

// A configuration that is a link, through a second link, to a file in
// another folder: C:\WORK\ZEL.CFG -> ../etc/zel.lnk -> /.../etc/real.cfg.
struct LinkedConfig {
  // The target is made empty first. writeConfigFile on hostFs then writes through both links into
  // it, and its mode is set to 0640 afterwards so tests can check that it is kept.
  explicit LinkedConfig(const TestBbs& bbs, const ConfigFile& config) : real(bbs.dir / "etc/real.cfg") {
    testing::makeHostDir(bbs.dir / "etc");
    std::filesystem::create_symlink(real, bbs.dir / "etc/zel.lnk");
    std::filesystem::create_symlink("../etc/zel.lnk", bbs.dir / "work/zel.cfg");
    testing::writeHostFile(real, "");
    writeConfigFile(*bbs.hostFs, "C:\\WORK\\ZEL.CFG", config);
    ::chmod(real.c_str(), 0640);
  }
  static ::testing::AssertionResult linksKept(const TestBbs& bbs) {
    // Both links must still be links, and the first must still point at "../etc/zel.lnk".
    if (!std::filesystem::is_symlink(bbs.dir / "work/zel.cfg") ||
        std::filesystem::read_symlink(bbs.dir / "work/zel.cfg") != "../etc/zel.lnk") {
      return ::testing::AssertionFailure() << "C:\\WORK\\ZEL.CFG is no longer the link";
    }
    if (!std::filesystem::is_symlink(bbs.dir / "etc/zel.lnk")) {
      return ::testing::AssertionFailure() << "the second link was replaced";
    }
    return ::testing::AssertionSuccess();
  }
  std::string real;
};

TEST(ZelcfgTest, SaveNeverWritesThroughALinkPlantedAtTheOldTemporaryName) {
  ManagerRun r;
  r.bbs.writeConfig(configWithAreas(2));
  ::chmod(r.bbs.host("C:\\WORK\\ZEL.CFG").c_str(), 0600);
  const PlantedLinks planted(r.bbs);
  // Quit & Save.
  ASSERT_EQ(r.run({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter}, {"C:\\WORK\\ZEL.CFG"}), 0)
      << (r.m.errors.empty() ? "" : r.m.errors[0]);
  EXPECT_TRUE(planted.untouched());
  EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), bytesOf(configWithAreas(2)));
  // The configuration keeps its mode of 0600.
  EXPECT_EQ(modeOf(r.bbs.host("C:\\WORK\\ZEL.CFG")) & 07777, 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(r.bbs.dir / "work/zel.cfg.zelcfg-new"));
  // Work holds just the configuration and the two planted links, so no new file was left behind.
  EXPECT_EQ(entriesOf(r.bbs.dir / "work"),
            (std::vector<std::string>{"ZEL.CFG.ZELCFG-NEW", "zel.cfg", "zel.cfg.zelcfg-new"}));
}

// Hands the manager's name pattern on with a single X, so that every name
// the save could pick can be taken beforehand.
class OneXFileSystem : public testing::FaultFileSystem {
 public:
  using FaultFileSystem::FaultFileSystem;
  std::unique_ptr<File> createUnique(const std::string& pattern, const std::string& like, std::string* name) override {
    patterns.push_back(pattern);
    // Counts the trailing Xs and keeps one. For "...-XXXXXX" xs is 6 and substr keeps size-5
    // characters, ending in a single X, so the only names are the 62 made from the alphabet below.
    const size_t xs = pattern.size() - pattern.find_last_not_of('X') - 1;
    return FaultFileSystem::createUnique(pattern.substr(0, pattern.size() - xs + 1), like, name);
  }
  std::vector<std::string> patterns;
};

TEST(ZelcfgTest, SaveNeverWritesThroughALinkAtAnyNameItCouldPick) {
  TestBbs bbs;
  bbs.writeConfig(configWithAreas(2));
  const std::string config = bbs.get("C:\\WORK\\ZEL.CFG");
  const PlantedLinks planted(bbs);
  OneXFileSystem fs(bbs.fs);
  testing::GuardedConsole console;
  Manager m(console, fs);
  m.fileName = "C:\\WORK\\ZEL.CFG";
  std::string note;
  // Loads without the menu; an empty result is what a successful load gives here.
  ASSERT_EQ(loadManagerConfig(m, note), "");
  m.areas[0].areaName = "CHANGED";
  // Every name the one-X pattern gives: links to the victim and links that
  // lead nowhere yet.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Odd positions link to the victim and even ones to names in pcb that do not exist. A create
  // that followed a link would show up either as a changed victim or as a new file in pcb.
  for (size_t i = 0; i < alphabet.size(); ++i) {
    const std::string at = bbs.dir / ("work/ZEL.CFG.ZELCFG-" + std::string(1, alphabet[i]));
    std::filesystem::create_symlink(i % 2 ? planted.victim : bbs.dir / "pcb/new" + std::to_string(i), at);
  }
  const std::vector<std::string> work = entriesOf(bbs.dir / "work");
  const std::vector<std::string> pcb = entriesOf(bbs.dir / "pcb");
  try {
    saveManagerConfig(m);
    ADD_FAILURE() << "saved although every name was taken";
  } catch (const FileError& e) {
    // The save must give up with kFileAlreadyExists rather than use any taken name.
    EXPECT_EQ(e.basicError(), basic_error::kFileAlreadyExists) << e.what();
  }
  EXPECT_TRUE(planted.untouched());
  EXPECT_EQ(entriesOf(bbs.dir / "work"), work);
  EXPECT_EQ(entriesOf(bbs.dir / "pcb"), pcb);
  EXPECT_EQ(bbs.get("C:\\WORK\\ZEL.CFG"), config);
  // The real pattern leaves 62^6 names to guess.
  ASSERT_EQ(fs.patterns.size(), 1u);
  EXPECT_EQ(fs.patterns[0], "C:\\WORK\\ZEL.CFG.ZELCFG-XXXXXX");
}

TEST(ZelcfgTest, TheNewFileIsNeverReadableByMoreUsersThanTheOldOne) {
  for (const mode_t mode : {0600, 0640}) {
    // Each old mode is tried under umasks 022, 0 and 077, since the umask alone must not widen
    // what the new file allows.
    for (const mode_t mask : {022, 0, 077}) {
      ManagerRun r;
      r.bbs.writeConfig(configWithAreas(3));
      const std::string host = r.bbs.host("C:\\WORK\\ZEL.CFG");
      ::chmod(host.c_str(), mode);
      r.m.fileName = "C:\\WORK\\ZEL.CFG";
      std::string note;
      ASSERT_EQ(loadManagerConfig(r.m, note), "");
      r.m.areas[0].areaPassword = "NEWPW   ";
      // At every step of the save, each file in the folder but the
      // configuration itself.
      int seen = 0;
      // Runs at every file system call during the save.
      r.bbs.fs.onCall = [&](const testing::FsCall& call) {
        for (const std::string& name : entriesOf(r.bbs.dir / "work")) {
          if (name == "zel.cfg") continue;
          ++seen;
          const mode_t found = modeOf(r.bbs.dir / "work/" + name);
          EXPECT_TRUE(S_ISREG(found)) << name;
          // Any bit set in the new file but not in the old mode fails the check: with an old mode
          // of 0600 and umask 0, a new file at 0644 leaves 044.
          EXPECT_EQ(found & 07777 & ~mode, 0u) << std::oct << "mode " << mode << " umask " << mask << ": " << name
                                               << " is " << (found & 07777) << " at " << testing::fsOpName(call.op);
        }
      };
      // umask applies to the whole process, so it is put back right after the save.
      const mode_t old = ::umask(mask);
      saveManagerConfig(r.m);
      ::umask(old);
      r.bbs.fs.onCall = nullptr;
      // At least one check must have seen a file besides zel.cfg, which shows the new file existed
      // during the save.
      EXPECT_GT(seen, 0);  // the new file was looked at
      EXPECT_EQ(modeOf(host) & 07777, mode);
      // After the save only the configuration is left, with the old mode and the new password.
      EXPECT_EQ(entriesOf(r.bbs.dir / "work"), std::vector<std::string>{"zel.cfg"});
      EXPECT_EQ(readConfigFile(r.bbs.fs, "C:\\WORK\\ZEL.CFG").config.areas[0].text(layout::area::kAreaPassword),
                "NEWPW   ");
    }
  }
}

TEST(ZelcfgTest, AFileRemovedSinceLoadingIsWrittenAnewWithANewFilesPermissions) {
  ManagerRun r;
  r.bbs.writeConfig(configWithAreas(1));
  r.m.fileName = "C:\\WORK\\ZEL.CFG";
  std::string note;
  ASSERT_EQ(loadManagerConfig(r.m, note), "");
  ::unlink(r.bbs.host("C:\\WORK\\ZEL.CFG").c_str());
  // Under umask 027 the new file gets 0640, which is 0666 masked by 027.
  const mode_t old = ::umask(027);
  saveManagerConfig(r.m);
  ::umask(old);
  EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), bytesOf(configWithAreas(1)));
  EXPECT_EQ(modeOf(r.bbs.host("C:\\WORK\\ZEL.CFG")) & 07777, 0640u);
  EXPECT_EQ(entriesOf(r.bbs.dir / "work").size(), 1u);
}

TEST(ZelcfgTest, SavingAConfigurationThatIsALinkKeepsTheLinkAndUpdatesItsTarget) {
  ManagerRun r;
  const LinkedConfig linked(r.bbs, configWithAreas(3));
  // Quit & Save after clearing area 3's name in the list.
  std::vector<int> keys = {kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter};
  for (int i = 0; i < 10; ++i) keys.push_back(kKeyDel);
  for (int k : {27, 27, kKeyDown, kKeyDown, kKeyEnter}) keys.push_back(k);
  ASSERT_EQ(r.run(keys, {"C:\\WORK\\ZEL.CFG"}), 0) << (r.m.errors.empty() ? "" : r.m.errors[0]);
  EXPECT_TRUE(LinkedConfig::linksKept(r.bbs));
  ConfigFile two = configWithAreas(3);
  two.areas.resize(2);
  const std::string old = bytesOf(configWithAreas(3));
  // The target gets two areas followed by the old file's bytes from 313 + 2*142 = 597 on.
  EXPECT_EQ(testing::readHostFile(linked.real), bytesOf(two) + old.substr(313 + 2 * 142));
  EXPECT_EQ(modeOf(linked.real) & 07777, 0640u);
  // No new file is left beside either the target or the link.
  EXPECT_EQ(entriesOf(r.bbs.dir / "etc"), (std::vector<std::string>{"real.cfg", "zel.lnk"}));
  EXPECT_EQ(entriesOf(r.bbs.dir / "work"), std::vector<std::string>{"zel.cfg"});
}

TEST(ZelcfgTest, AtomicSaveFailingAtEveryStepLeavesTheOldFileAndNoNewOne) {
  for (const bool throughLink : {false, true}) {
    auto prepare = [&](ManagerRun& r) {
      const ConfigFile five = configWithAreas(5);
      if (throughLink) {
        // The LinkedConfig object ends with the block, but the links and the file it made stay on
        // disk.
        LinkedConfig linked(r.bbs, five);
      } else {
        r.bbs.writeConfig(five);
      }
      r.m.fileName = "C:\\WORK\\ZEL.CFG";
      std::string note;
      // An ASSERT_EQ inside the lambda returns only from the lambda.
      ASSERT_EQ(loadManagerConfig(r.m, note), "");
      r.m.areas[0].areaName = "CHANGED";
    };
    // Record the file operations of one save.
    ManagerRun probe;
    prepare(probe);
    const size_t before = probe.bbs.fs.calls().size();
    saveManagerConfig(probe.m);
    const size_t steps = probe.bbs.fs.calls().size() - before;
    // where, read: open read close; new file: create write close; replace
    ASSERT_GE(steps, 8u);

    for (size_t step = 0; step < steps; ++step) {
      ManagerRun r;
      prepare(r);
      const PlantedLinks planted(r.bbs);
      const std::vector<std::string> work = entriesOf(r.bbs.dir / "work");
      const std::vector<std::string> etc = throughLink ? entriesOf(r.bbs.dir / "etc") : std::vector<std::string>{};
      // Fails the call numbered step after those already made, that is, the save's own step-th
      // call, with a full disk.
      r.bbs.fs.failCallNumber(r.bbs.fs.calls().size() + step, basic_error::kDiskFull);
      EXPECT_THROW(saveManagerConfig(r.m), FileError) << "step " << step;
      // Whichever call failed, the configuration still reads as the five-area file, no name came
      // or went in work, and the planted links were not written through.
      EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), bytesOf(configWithAreas(5))) << "step " << step;
      EXPECT_EQ(entriesOf(r.bbs.dir / "work"), work) << "step " << step;
      EXPECT_TRUE(planted.untouched()) << "step " << step;
      if (throughLink) {
        EXPECT_EQ(entriesOf(r.bbs.dir / "etc"), etc) << "step " << step;
        EXPECT_TRUE(LinkedConfig::linksKept(r.bbs)) << "step " << step;
      }
    }
  }
}

TEST(ZelcfgTest, FailedSaveIsShownAndReportedWithExitCodeOne) {
  ManagerRun r;
  r.bbs.writeConfig(configWithAreas(1));
  // Only the final replace fails, with permission denied.
  r.bbs.fs.failOn(testing::FsOp::kReplace, basic_error::kPermissionDenied);
  // 'x' answers the "Press any key to leave." shown with the error, and the exit code is then 1.
  EXPECT_EQ(r.run({kKeyUp, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, 'x'}, {"C:\\WORK\\ZEL.CFG"}), 1);
  ASSERT_EQ(r.m.errors.size(), 1u);
  // The error is kept in m.errors as well as shown on row 22.
  EXPECT_NE(r.m.errors[0].find("C:\\WORK\\ZEL.CFG can't be saved"), std::string::npos) << r.m.errors[0];
  EXPECT_NE(r.screen().rowText(22).find("can't be saved"), std::string::npos);
  EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), bytesOf(configWithAreas(1)));
}

TEST(ZelcfgTest, ALongSaveErrorIsCutToTheMessageRowBelowTheMenu) {
  ManagerRun r;
  const std::string name = "C:\\WORK\\A-CONFIGURATION-FILE-WITH-A-RATHER-LONG-NAME.CFG";
  // The long name makes the message longer than 80 characters.
  r.bbs.put(name, bytesOf(configWithAreas(1)));
  r.bbs.fs.failOn(testing::FsOp::kReplace, basic_error::kPermissionDenied);
  EXPECT_EQ(r.run({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, 'x'}, {name}), 1);
  ASSERT_EQ(r.m.errors.size(), 1u);
  const std::string message = r.m.errors[0];
  ASSERT_GT(message.size(), 80u);  // kept whole for standard error
  // The menu as it was when Enter chose Quit & Save, and the screen with
  // the message.
  ASSERT_GE(r.console.seen.size(), 2u);
  // The second-last screen is the menu at the wait that read Enter. The last one is the wait for
  // the key after the error.
  const Screen& menu = r.console.seen[r.console.seen.size() - 2];
  const Screen& shown = r.console.seen.back();
  ASSERT_TRUE(textAt(menu, 7, 34, " Main Menu "));
  // Rows 1 to 21 stay as the menu left them; only row 22 and the rows below it change.
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(shown.rowText(row), menu.rowText(row)) << "row " << row;
  EXPECT_TRUE(textAt(shown, 22, 1, message.substr(0, 80), 12, 0));
  EXPECT_TRUE(testing::rowBlank(shown, 23));
  EXPECT_TRUE(textAt(shown, 24, 1, "Press any key to leave."));
  EXPECT_TRUE(testing::rowBlank(shown, 25));
}

TEST(ZelcfgTest, MessagesAreCutToTheirRow) {
  testing::GuardedConsole console;
  testing::TestBbs bbs;
  Manager m(console, bbs.fs);
  Screen& s = m.screen();
  // Row n starts with n '#' signs, so any spill into a neighbouring row shows.
  for (int row = 1; row <= 25; ++row) m.writeAt(row, 1, std::string(static_cast<size_t>(row), '#'));
  const std::string text(100, 'm');
  // Left of column 1 starts at column 1; the rest of the row, never the next.
  m.warn(21, -10, text);
  EXPECT_EQ(s.rowText(21), text.substr(0, 80));
  EXPECT_EQ(s.rowText(22), std::string(22, '#') + std::string(58, ' '));
  // Column 61 leaves room for 20 characters, columns 61 to 80. The rest are dropped, and row 24 is
  // untouched.
  m.writeOnRow(23, 61, text);
  EXPECT_EQ(s.rowText(23), std::string(23, '#') + std::string(37, ' ') + text.substr(0, 20));
  EXPECT_EQ(s.rowText(24), std::string(24, '#') + std::string(56, ' '));
  // Row 25 up to column 79: the last cell would scroll the screen.
  m.writeOnRow(25, 1, text);
  EXPECT_EQ(s.rowText(25), text.substr(0, 79) + " ");
  // Row 1 is still as written, so the screen did not scroll.
  EXPECT_EQ(s.rowText(1), "#" + std::string(79, ' '));
  EXPECT_EQ(s.rowText(24), std::string(24, '#') + std::string(56, ' '));
}

TEST(ZelcfgTest, FilesThatCannotBeLoadedAreReportedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string negative = bytesOf(configWithAreas(0));
  // Setting bytes 261 and 262 to 0xFF makes the area count read as negative.
  negative[261] = '\xFF';
  negative[262] = '\xFF';
  std::string shortAreas = bytesOf(configWithAreas(3));
  // Three areas are claimed, but there are only two whole records and 10 bytes of a third.
  shortAreas.resize(313 + 2 * 142 + 10);
  const std::vector<Case> cases = {
      {"short header", std::string(312, '\0'), "shorter than 313 bytes"},
      {"negative count", negative, "area count is negative"},
      {"short areas", shortAreas, "fewer areas than its area count"},
  };
  for (const Case& c : cases) {
    ManagerRun r;
    r.bbs.put("C:\\WORK\\BAD.CFG", c.bytes);
    // 'x' dismisses the error and four Downs reach Quit & Save. The exit code is 1 and the file
    // must keep its bytes.
    EXPECT_EQ(r.run({'x', kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter}, {"C:\\WORK\\BAD.CFG"}), 1) << c.name;
    ASSERT_EQ(r.m.errors.size(), 1u) << c.name;
    EXPECT_NE(r.m.errors[0].find(c.message), std::string::npos) << r.m.errors[0];
    // The reason is also shown on row 12.
    EXPECT_NE(r.screen().rowText(12).find(c.message), std::string::npos) << c.name;
    EXPECT_EQ(r.bbs.get("C:\\WORK\\BAD.CFG"), c.bytes) << c.name;
  }
}

TEST(ZelcfgTest, FileOnAnUnmappedDriveNamesTheVariableToSet) {
  ManagerRun r;
  ::unsetenv("ZEL_DRIVE_Q");
  // 'y' answers the create question and 'x' leaves after the error. One error says the file can't
  // be created; the second names the variable to set.
  EXPECT_EQ(r.run({'y', 'x'}, {"Q:\\ZEL.CFG"}), 1);
  ASSERT_EQ(r.m.errors.size(), 2u);
  EXPECT_NE(r.m.errors[0].find("Q:\\ZEL.CFG can't be created"), std::string::npos) << r.m.errors[0];
  EXPECT_EQ(r.m.errors[1], "zelcfg: drive Q: is not mapped; set ZEL_DRIVE_Q to the folder that holds it");
}

TEST(ZelcfgTest, MoreThan200AreasKeepsTheFirst200AndSays) {
  ManagerRun r;
  ConfigFile many = configWithAreas(0);
  for (int i = 1; i <= 203; ++i) {
    Area f;
    f.areaName = "A" + std::to_string(i);
    many.areas.push_back(areaRecordFrom(f));
  }
  r.bbs.writeConfig(many);
  // 'x' dismisses the note about the extra areas, and the save writes only the first 200.
  EXPECT_EQ(r.run({'x', kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter}, {"C:\\WORK\\ZEL.CFG"}), 0);
  ConfigReadResult back = readConfigFile(r.bbs.fs, "C:\\WORK\\ZEL.CFG");
  ASSERT_EQ(back.config.areas.size(), 200u);
  // Area names are padded with blanks to 10 characters.
  EXPECT_EQ(back.config.areas[199].text(layout::area::kAreaName), "A200      ");
  EXPECT_EQ(r.m.areas[199].areaName, "A200      ");
}

TEST(ZelcfgTest, NewFileSavedWithTypedValues) {
  ManagerRun r;
  std::vector<int> keys = {'y', kKeyEnter};  // create, Defaults
  for (char c : std::string("2:280/1")) keys.push_back(c);
  keys.push_back(27);
  // Esc leaves Defaults with the node number stored, and four Downs from Default information reach
  // Quit & Save.
  for (int k : {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter}) keys.push_back(k);
  EXPECT_EQ(r.run(keys), 0);
  const std::string saved = r.bbs.get(kCfg);
  ASSERT_EQ(saved.size(), 455u);
  // The node number is blank-padded to 13, and the 300 header bytes after it stay NUL.
  EXPECT_EQ(saved.substr(0, 13), "2:280/1      ");
  EXPECT_EQ(saved.substr(13, 300), std::string(300, '\0'));
}

struct CommandRun {
  TestBbs bbs;
  std::string out, err;
  // Runs the command-line modes with string streams; input is what "-" reads as standard input.
  int run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream o, e;
    const int code = runManagerCommand(bbs.fs, parseManagerArguments(args), in, o, e);
    out = o.str();
    err = e.str();
    return code;
  }
};

TEST(ZelcfgTest, HelpVersionAndRefusedCommandLines) {
  CommandRun r;
  EXPECT_EQ(r.run({"--help"}), 0);
  // Help goes to standard output. An unknown option goes to standard error, followed by the usage
  // text, with exit code 1.
  EXPECT_EQ(r.out, managerUsage());
  EXPECT_NE(r.out.find("zelcfg --import TEXTFILE CONFIGFILE"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.run({"--version"}), 0);
  EXPECT_EQ(r.out, bannerText(2) + "\n");
  EXPECT_EQ(r.run({"--bogus", "C:\\WORK\\ZEL.CFG"}), 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zelcfg: unknown option --bogus\n" + managerUsage());
}

TEST(ZelcfgTest, ExportPrintsTheTextOfTheFile) {
  CommandRun r;
  ConfigFile config = configWithAreas(2);
  // Twenty bytes past the last record check that export covers the whole file, not just the
  // records.
  r.bbs.put("C:\\WORK\\ZEL.CFG", bytesOf(config) + std::string(20, '\x7F'));
  EXPECT_EQ(r.run({"--export", "C:\\WORK\\ZEL.CFG"}), 0);
  EXPECT_EQ(r.out, exportConfigText(r.bbs.get("C:\\WORK\\ZEL.CFG")).text);
  EXPECT_NE(r.out.find("name = AREA2\n"), std::string::npos);
  EXPECT_EQ(r.err, "");

  r.bbs.put("C:\\WORK\\BAD.CFG", "short");
  EXPECT_EQ(r.run({"--export", "C:\\WORK\\BAD.CFG"}), 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zelcfg: C:\\WORK\\BAD.CFG is not a configuration file: shorter than 313 bytes\n");
  EXPECT_EQ(r.run({"--export", "C:\\WORK\\NONE.CFG"}), 1);
  EXPECT_NE(r.err.find("zelcfg: C:\\WORK\\NONE.CFG can't be read: "), std::string::npos) << r.err;
  ::unsetenv("ZEL_DRIVE_Q");
  EXPECT_EQ(r.run({"--export", "Q:\\ZEL.CFG"}), 1);
  // The drive message is a second line after the read error, hence the leading newline.
  EXPECT_NE(r.err.find("\nzelcfg: drive Q: is not mapped; set ZEL_DRIVE_Q"), std::string::npos) << r.err;
}

TEST(ZelcfgTest, ImportWritesTheWholeFileAsSaveDoesThroughALink) {
  CommandRun r;
  const ConfigFile five = configWithAreas(5);
  const LinkedConfig linked(r.bbs, five);
  // The text of a two-area file with a 4-byte tail replaces the five-area file through the links.
  std::string file = bytesOf(configWithAreas(2)) + "tail";
  r.bbs.put("C:\\WORK\\NEW.TXT", exportConfigText(file).text);
  EXPECT_EQ(r.run({"--import", "C:\\WORK\\NEW.TXT", "C:\\WORK\\ZEL.CFG"}), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  // The old file's longer tail is not kept: the text names every byte.
  EXPECT_EQ(testing::readHostFile(linked.real), file);
  EXPECT_TRUE(LinkedConfig::linksKept(r.bbs));
  EXPECT_EQ(modeOf(linked.real) & 07777, 0640u);
  EXPECT_EQ(entriesOf(r.bbs.dir / "etc"), (std::vector<std::string>{"real.cfg", "zel.lnk"}));

  // From standard input, into a file that does not exist yet.
  EXPECT_EQ(r.run({"--import", "-", "C:\\WORK\\FRESH.CFG"}, "inbound_dir = c:\\fido\\in\\\n[area]\nname = utils\n"), 0)
      << r.err;
  const std::string fresh = r.bbs.get("C:\\WORK\\FRESH.CFG");
  ASSERT_EQ(fresh.size(), 313u + 142);
  EXPECT_EQ(fresh.substr(h::kInboundDir.offset, 11), "C:\\FIDO\\IN\\");
  EXPECT_EQ(fresh.substr(313, 10), "UTILS     ");
}

TEST(ZelcfgTest, ARefusedImportNamesTheLineAndLeavesTheFileUntouched) {
  CommandRun r;
  r.bbs.writeConfig(configWithAreas(3));
  const std::string before = r.bbs.get("C:\\WORK\\ZEL.CFG");
  r.bbs.put("C:\\WORK\\BAD.TXT", "# mine\n[area]\nname = MUCH-TOO-LONG\n");
  r.bbs.put("C:\\WORK\\GOOD.TXT", "logging = off\n");
  const std::vector<std::string> work = entriesOf(r.bbs.dir / "work");
  EXPECT_EQ(r.run({"--import", "C:\\WORK\\BAD.TXT", "C:\\WORK\\ZEL.CFG"}), 1);
  EXPECT_EQ(r.err, "C:\\WORK\\BAD.TXT:3: name is 13 bytes long; its field holds 10\n");
  EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), before);
  EXPECT_EQ(entriesOf(r.bbs.dir / "work"), work);

  EXPECT_EQ(r.run({"--import", "-", "C:\\WORK\\ZEL.CFG"}, "logging = sometimes\n"), 1);
  // In the message, standard input is named "-".
  EXPECT_EQ(r.err.substr(0, 34), "-:1: 'sometimes' is no value for l");
  EXPECT_EQ(r.run({"--import", "C:\\WORK\\NONE.TXT", "C:\\WORK\\ZEL.CFG"}), 1);
  EXPECT_NE(r.err.find("zelcfg: C:\\WORK\\NONE.TXT can't be read: "), std::string::npos) << r.err;
  EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), before);

  // A write that fails leaves the old file and no new one.
  r.bbs.fs.failOn(testing::FsOp::kReplace, basic_error::kPermissionDenied);
  EXPECT_EQ(r.run({"--import", "C:\\WORK\\GOOD.TXT", "C:\\WORK\\ZEL.CFG"}), 1);
  EXPECT_NE(r.err.find("zelcfg: C:\\WORK\\ZEL.CFG can't be written: "), std::string::npos) << r.err;
  EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), before);
  EXPECT_EQ(entriesOf(r.bbs.dir / "work"), work);
}

// Keys of the menu: from Switches (remembered) to "Quit - No save".
TEST(ZelcfgTest, QuitWithoutSavingAsksOnlyWhenSomethingChanged) {
  // A switch changed: "n" stays in the menu, "y" then leaves unsaved.
  ManagerRun r;
  r.bbs.writeConfig(configWithAreas(1));
  const std::string before = r.bbs.get("C:\\WORK\\ZEL.CFG");
  // Down and Enter open Switches, Enter flips the DIR file date, and Esc returns; two Downs reach
  // Quit - No save. Enter asks, 'n' stays in the menu, Enter asks again and 'y' leaves.
  EXPECT_EQ(r.run({kKeyDown, kKeyEnter, kKeyEnter, 27, kKeyDown, kKeyDown, kKeyEnter, 'n', kKeyEnter, 'y'},
                  {"C:\\WORK\\ZEL.CFG"}),
            0);
  const std::string question = "Your changes are not saved!  Quit anyway? ";
  int asked = 0;
  for (const Screen& seen : r.console.seen) {
    if (seen.rowText(22).find(question) == std::string::npos) continue;
    ++asked;
    EXPECT_TRUE(textAt(seen, 22, 40 - halfRounded(question.size()), question, 12, 0));
    EXPECT_TRUE(textAt(seen, 7, 34, " Main Menu "));
  }
  // The question comes twice, with one beep each and the menu still drawn behind it; the file is
  // unchanged.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(r.console.beeps, 2);
  EXPECT_EQ(r.bbs.get("C:\\WORK\\ZEL.CFG"), before);
  EXPECT_TRUE(testing::rowBlank(r.screen(), 22));
  EXPECT_TRUE(textAt(r.screen(), 12, 30, "   Quit - No save  ", 14, 4));

  // Changed and changed back, or only looked at: no question.
  for (const std::vector<int>& keys :
       {std::vector<int>{kKeyDown, kKeyEnter, kKeyEnter, kKeyEnter, 27, kKeyDown, kKeyDown, kKeyEnter},
        std::vector<int>{kKeyEnter, kKeyEnter, 27, kKeyDown, kKeyDown, kKeyDown, kKeyEnter}}) {
    // The first list flips the DIR file date twice, back to where it was. The second opens
    // Defaults and stores its first row unchanged. Neither one asks, so there is no beep.
    ManagerRun same;
    same.bbs.writeConfig(configWithAreas(1));
    EXPECT_EQ(same.run(keys, {"C:\\WORK\\ZEL.CFG"}), 0);
    EXPECT_EQ(same.console.beeps, 0);
  }
}

}  // namespace
}  // namespace zel
