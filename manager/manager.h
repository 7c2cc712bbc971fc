// State that the manager's main menu shares with its screens, and the small
// drawing and keyboard helpers they all use.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/config_model.h"
#include "common/console.h"
#include "common/file_system.h"

namespace zel {

constexpr int kAreaSlots = 200;

// A free slot has an empty name or one that begins with a blank or a NUL.
// Every other slot is used, also one whose name begins with a control
// character or a byte above 126, so that every area read from the file is
// saved again.
bool isUsedSlot(const Area& slot);

// The keyboard of the screens: keys in the order typed, and the two-second
// pause that a key press ends early. The key that ends a pause is kept for
// the next read rather than lost.
class Keyboard {
 public:
  explicit Keyboard(Console& console, Clock& clock = systemClock()) : console_(console), clock_(clock) {}
  Console& console() { return console_; }
  Screen& screen() { return console_.screen(); }
  int waitKey();
  void pause();
  // Tests set this to 0: the pause then only looks for a waiting key.
  int pauseMs = 2000;

 private:
  Console& console_;
  Clock& clock_;
  std::deque<int> pending_;
};

struct Manager {
  Manager(Console& c, FileSystem& f, Clock& clock = systemClock()) : console(c), fs(f), keyboard(c, clock) {}

  Console& console;
  FileSystem& fs;
  Keyboard keyboard;
  bool mono = false;
  std::string fileName;
  ConfigHeader header;
  // Loaded fields keep their full width (areaFrom).
  std::array<Area, kAreaSlots> areas;
  // Lines for standard error on the way out.
  std::vector<std::string> errors;
  // The header and areas as loaded or created, in the form savedBytes
  // gives them, to tell whether anything was changed since.
  std::string unchanged;

  Screen& screen() { return console.screen(); }
  int waitKey() { return keyboard.waitKey(); }
  void pause() { keyboard.pause(); }
  // Sets fg on bg, or the monochrome pair in monochrome mode.
  void colour(int fg, int bg, int monoFg, int monoBg);
  // A colour change that monochrome mode skips.
  void colourOnly(int fg, int bg);
  void writeAt(int row, int col, std::string_view text);
  // 80 blanks in 7 on 0 from column 1.
  void blankRow(int row);
  // A message on one row from col on (column 1 at the least), cut where
  // the row ends: it never runs on into the rows below, nor scrolls the
  // screen from row 25.
  void writeOnRow(int row, int col, std::string_view text);
  // Message rows: a beep, then text in 12 on 0 (mono 7 on 0), cut to the
  // row as writeOnRow does.
  void warn(int row, int col, std::string_view text);
  // A path on a drive letter that no ZEL_DRIVE_ variable maps: a line for
  // standard error that names the variable to set (once per drive).
  void noteUnmappedDrive(const std::string& path);
  // For a listing file that does not exist (a DIR file, DOWNLOAD.TXT):
  // asks on row, after lead, whether to create it, and on "Y" makes it an
  // empty file (createEmptyFile). Leaves the row blank.
  void offerToCreateFile(int row, const std::string& lead, const std::string& path);
};

// "zelcfg: drive Q: is not mapped; set ZEL_DRIVE_Q ..." for a path on a
// drive letter that no variable maps, else empty.
std::string unmappedDriveNote(FileSystem& fs, const std::string& path);

// A new empty file at path, never through a link and never over anything
// that exists there, as the folder prompts make folders. Throws FileError.
void createEmptyFile(FileSystem& fs, const std::string& path);

// Half of a length rounded to a whole number, a half to the even neighbour.
int halfRounded(size_t length);

// "Zeltran Configuration file manager v1.0  1/22/93  ..." with gap blanks
// in both places (two normally, four at start-up), written on row 1 centred
// in the current colour.
std::string bannerText(int gap);
void writeBanner(Manager& m, int gap = 2);

// Draws the top of a double-line box with a title: "╔", left "═", the
// title in 4 on 7 (mono 0 on 7), right "═", "╗", the frame in 7 on 4
// (mono 7 on 0).
void drawBoxTop(Manager& m, int row, int col, int leftRule, std::string_view title, int rightRule);
// "║", inner blanks, "║" and "╚", inner "═", "╝" in the frame colour.
void drawBoxSide(Manager& m, int row, int col, int inner);
void drawBoxBottom(Manager& m, int row, int col, int inner);

// The caller's text cut at its first NUL byte, in upper case, without
// blanks at either end.
std::string acceptedText(std::string_view text);

}  // namespace zel
