/*
 * Runs the configuration manager on the console: it checks the command line, then loads the
 * configuration file or offers to create it, then drives a five-item menu until the user quits or
 * saves. The loaded header and area slots live in the Manager. The submenus the menu calls edit
 * them, and savedBytes turns them back into file bytes only when Quit & Save is chosen. Each
 * message that ends a run with 1 also goes into m.errors, and runZelcfg's return value is the exit
 * code.
 */
#include "manager/zelcfg.h"

#include <algorithm>
#include <array>

#include "common/dos_name.h"
#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "manager/areas.h"
#include "manager/defaults.h"
#include "manager/switches.h"

namespace zel {

namespace {

namespace h = layout::header;

// Item n (1 to 5) is kMenuItems[n - 1], drawn on row n + 8, so the items fill rows 9 to 13 inside
// the box; all five labels are 19 characters wide, so a highlight covers the same cells whichever
// item it is on.
constexpr std::array<const char*, 5> kMenuItems = {"Default information", "     Switches      ", "  Area definitions ",
                                                   "   Quit - No save  ", "    Quit & Save    "};
// Column where each label starts and where the cursor is parked on the selected item.
constexpr int kMenuCol = 30;
// Messages before the menu is drawn, on the otherwise empty screen.
constexpr int kErrorRow = 12;
// Messages while the menu is on the screen: below its box, so they never
// cover it.
constexpr int kMenuMessageRow = 22;

// Redraws one label in place; callers unhighlight the old item before highlighting the new one, so
// one item at a time shows highlighted.
void writeItem(Manager& m, int item, bool highlighted) {
  if (highlighted) {
    m.screen().color(0, 7);
  } else {
    m.colour(14, 4, 7, 0);
  }
  m.writeAt(item + 8, kMenuCol, kMenuItems[static_cast<size_t>(item - 1)]);
}

// The box runs from row 7 to row 15 at column 28; side rows 9 to 13 (row - 8 = 1 to 5) also get
// their labels, and only the remembered item is then highlighted.
void drawMenu(Manager& m, int remembered) {
  m.screen().cls();
  m.colourOnly(9, 0);
  writeBanner(m);
  drawBoxTop(m, 7, 28, 5, " Main Menu ", 5);
  for (int row = 8; row <= 14; ++row) {
    drawBoxSide(m, row, 28, 21);
    if (row >= 9 && row <= 13) writeItem(m, row - 8, false);
  }
  drawBoxBottom(m, 15, 28, 21);
  writeItem(m, remembered, true);
}

// The row is blanked after the pause, so the next key press starts with the message gone.
void keyNotConfigured(Manager& m) {
  m.console.beep();
  m.colour(4, 0, 7, 0);
  m.writeAt(kMenuMessageRow, 30, "Key not configured!");
  m.pause();
  m.blankRow(kMenuMessageRow);
}

// A message that stops the program: shown on row (cut to it) until a key,
// and kept whole for standard error.
int fail(Manager& m, const std::string& message, int row = kErrorRow) {
  m.errors.push_back(message);
  m.noteUnmappedDrive(m.fileName);
  m.screen().color(7, 0);
  m.blankRow(row);
  m.colour(12, 0, 7, 0);
  m.writeOnRow(row, 1, message);
  m.screen().color(7, 0);
  // The prompt sits two rows below the message: row 14 for the default row 12, row 24 when a save
  // fails with the menu on screen.
  m.writeAt(row + 2, 1, "Press any key to leave.");
  m.waitKey();
  m.screen().color(7, 0);
  // 1 is the exit code that runZelcfg hands back unchanged.
  return 1;
}

std::string errorText(const FileError& e) { return e.what(); }

}  // namespace

// Only "/M" in any letter case is recognised here and sets mono; the first other argument becomes
// fileName as typed and later ones are ignored, so "cfg.dat /m extra" gives fileName "cfg.dat"
// with mono set, and mode keeps its default kEdit.
ManagerCommandLine parseManagerArguments(const std::vector<std::string>& args) {
  ManagerCommandLine cmd;
  bool named = false;
  for (const std::string& arg : args) {
    if (upperAscii(arg) == "/M") {
      cmd.mono = true;
    } else if (!named) {
      cmd.fileName = arg;
      named = true;
    }
  }
  return cmd;
}

std::string loadManagerConfig(Manager& m, std::string& note) {
  ConfigReadResult result;
  try {
    result = readConfigFile(m.fs, m.fileName);
  } catch (const FileError& e) {
    return m.fileName + " can't be read: " + errorText(e);
  }
  // Each status other than kOk returns its own message before m.header or m.areas is changed, so a
  // rejected file leaves the Manager as it was.
  switch (result.status) {
    case ConfigReadStatus::kOk:
      break;
    case ConfigReadStatus::kShortHeader:
      return m.fileName + " is not a configuration file: shorter than 313 bytes.";
    case ConfigReadStatus::kNegativeCount:
      return m.fileName + " is not a configuration file: its area count is negative.";
    case ConfigReadStatus::kShortAreas:
      return m.fileName + " is damaged: it holds fewer areas than its area count says.";
  }
  m.header = result.config.header;
  const auto& records = result.config.areas;
  // The header's count is lowered to kAreaSlots, so savedBytes writes only the kept slots; records
  // beyond kAreaSlots never reach m.areas.
  if (records.size() > kAreaSlots) {
    note = m.fileName + " holds " + std::to_string(records.size()) +
           " areas; only the first 200 are kept, the rest will be dropped on Quit & Save.";
    m.header.setInteger(h::kAreaCount, static_cast<int16_t>(kAreaSlots));
  }
  // Slots past the loaded records are not touched here and keep what m.areas already held.
  for (size_t i = 0; i < records.size() && i < kAreaSlots; ++i) m.areas[i] = areaFrom(records[i]);
  return "";
}

std::string savedBytes(const Manager& m, const std::string& old) {
  std::string bytes(reinterpret_cast<const char*>(m.header.bytes().data()), layout::kHeaderSize);
  // The clamp makes a negative header count write no slots and keeps a count above kAreaSlots from
  // reading past m.areas.
  const int count = std::clamp<int>(m.header.integer(h::kAreaCount), 0, kAreaSlots);
  for (int i = 0; i < count; ++i) {
    const AreaRecord r = areaRecordFrom(m.areas[static_cast<size_t>(i)]);
    bytes.append(reinterpret_cast<const char*>(r.bytes().data()), layout::kAreaRecordSize);
  }
  // Bytes of old beyond the new length survive: if old held a header and ten records and the count
  // is now eight, the old ninth and tenth records follow the eight new ones unchanged.
  if (old.size() > bytes.size()) bytes += old.substr(bytes.size());
  return bytes;
}

void saveManagerConfig(Manager& m) {
  // Through a link the file it leads to is replaced, beside which the new
  // one is written; the link stays.
  const std::string target = m.fs.linkTarget(m.fileName);
  std::string old;
  try {
    old = readWholeFile(m.fs, target);
  } catch (const FileError& e) {
    // A file removed since it was loaded is simply written anew.
    if (e.basicError() != basic_error::kFileNotFound) throw;
  }
  // old comes from the link's target, the same file that is replaced, so the kept tail is taken
  // from the file actually overwritten.
  const std::string bytes = savedBytes(m, old);
  // A name of its own that nobody can plant anything at in advance, with the
  // file's permissions from the start: the area passwords are never readable
  // by more users than the configuration is.
  replaceWholeFile(m.fs, target, bytes, ".ZELCFG-");
}

int runZelcfg(Manager& m, const ManagerCommandLine& cmd) {
  Screen& screen = m.screen();
  screen.color(7, 0);
  screen.cls();
  if (cmd.fileName.empty()) {
    // Five short tones alternating between two pitches; the program then ends with 1 before any
    // file is looked at.
    for (int hz : {700, 32400, 700, 32400, 700}) m.console.tone(hz, 1);
    m.writeAt(1, 1, "No configuration file specified!");
    m.errors.push_back("No configuration file specified!");
    return 1;
  }
  m.mono = cmd.mono;
  m.fileName = cmd.fileName;
  m.colourOnly(9, 0);
  writeBanner(m, 4);

  // Declining with any key but y or Y clears the screen and ends with 0 without creating anything.
  if (!EXISTS(m.fs, m.fileName, kAttrFiles)) {
    m.console.beep();
    m.colour(10, 0, 7, 0);
    // The start column moves left by half the name's length, keeping the line near the middle of
    // row 12 however long the name is.
    m.writeOnRow(12, 24 - halfRounded(m.fileName.size()), m.fileName + " does not exist.  Create it now? ");
    const int answer = m.waitKey();
    screen.color(7, 0);
    if (answer != 'y' && answer != 'Y') {
      screen.cls();
      return 0;
    }
    m.blankRow(12);
    try {
      createConfigFile(m.fs, m.fileName);
    } catch (const FileError& e) {
      return fail(m, m.fileName + " can't be created: " + errorText(e));
    }
  } else {
    std::string note;
    const std::string error = loadManagerConfig(m, note);
    if (!error.empty()) return fail(m, error);
    // A note does not stop the run: after a key the menu clears the screen and draws over it.
    if (!note.empty()) {
      m.colour(14, 0, 7, 0);
      m.writeOnRow(kErrorRow, 1, note);
      screen.color(7, 0);
      m.writeAt(kErrorRow + 2, 1, "Press any key to go on.");
      m.waitKey();
    }
  }

  // remembered is the item highlighted whenever the menu is redrawn; it changes only when a
  // submenu is entered, so after Area definitions the menu returns with that item highlighted.
  int remembered = 1;
  for (;;) {
    drawMenu(m, remembered);
    int selected = remembered;
    // The inner loop handles keys on the drawn menu and ends only after a submenu returns, so the
    // whole menu is redrawn before the next key.
    for (bool redraw = false; !redraw;) {
      screen.locate(selected + 8, kMenuCol);
      const int key = m.waitKey();
      // A hang-up or kill answers every wait with Esc, which this menu
      // does not take: leave as "Quit - No save" would.
      if (stopRequested()) {
        m.errors.push_back("Stopped by a signal; nothing was saved.");
        screen.color(7, 0);
        return 1;
      }
      // The current item is unhighlighted before the key is acted on and highlighted again,
      // possibly moved, at the end of the pass; Enter skips that second step because the menu is
      // redrawn.
      writeItem(m, selected, false);
      if (key == kKeyEnter) {
        switch (selected) {
          case 1:
            remembered = 1;
            DEFAULTS(m);
            break;
          case 2:
            remembered = 2;
            SWITCHES(m);
            break;
          case 3:
            remembered = 3;
            AREAS(m);
            break;
          // Quit - No save returns at once, leaving the edited header and areas unwritten.
          case 4:
            screen.color(7, 0);
            return 0;
          default:
            // Item 5, Quit & Save; a failed save is reported on row 22, below the box, and ends
            // with 1.
            try {
              saveManagerConfig(m);
            } catch (const FileError& e) {
              return fail(m, m.fileName + " can't be saved: " + errorText(e), kMenuMessageRow);
            }
            screen.color(7, 0);
            screen.cls();
            return 0;
        }
        redraw = true;
        continue;
      }
      // Up and Down stop at items 1 and 5 rather than wrapping.
      if (key == kKeyUp) {
        if (selected > 1) --selected;
      } else if (key == kKeyDown) {
        if (selected < 5) ++selected;
      } else {
        keyNotConfigured(m);
      }
      writeItem(m, selected, true);
    }
  }
}

}  // namespace zel
