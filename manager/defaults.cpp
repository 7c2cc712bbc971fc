/*
 * Runs the Defaults screen, a boxed list of eight header text fields on rows 6 to 13. Each field
 * is edited in place through EDITOR and written back into m.header. For the current row, DEFAULTS
 * cleans the editor's text with acceptedText, runs the row's disk test, stores the value with
 * setText and redraws it; Up or Down then picks the next row. Rows 7 to 9 are folders that may be
 * created or refused, rows 10 to 12 are files that are checked or offered for creation, and row 13
 * is a batch file whose leading @ also sets the list-file switch. kRows is indexed by row minus
 * kFirstRow, so its order must follow the screen rows.
 */
#include "manager/defaults.h"

#include <array>

#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "manager/editor.h"

namespace zel {

namespace {

namespace h = layout::header;

constexpr int kFirstRow = 6;
constexpr int kLastRow = 13;
constexpr int kValueCol = 32;
constexpr int kMessageRow = 21;

// One screen row: its label, the header field it edits, and the help text with the column it
// starts in.
struct DefaultsRow {
  const char* label;
  layout::Field field;
  int helpCol;
  const char* help;
};

const std::array<DefaultsRow, 8> kRows = {{
    {"  NodeNumber: ", h::kNodeNumber, 24, "Enter your Zone:Net/Node number"},
    {"     PCB.DAT: ", h::kPcbDatPath, 21, "Enter the path to the PCBOARD.DAT file"},
    {" Inbound DIR: ", h::kInboundDir, 7, "Enter the path where your inbound files are held (i.e. .TIC files)"},
    {" Default DOS: ", h::kDefaultDosDir, 10, "Enter the DOS path where any UNKNOWN files will be tossed to"},
    {" Default PCB: ", h::kDefaultPcbDir, 1,
     "Enter the path & filename of the PCBoard DIR file to update for UNKNOWN files"},
    {"Default MSGS: ", h::kDefaultMsgBase, 4,
     "Enter the path & filename of the msg base to send msgs for UNKNOWN files"},
    {"Download.Txt: ", h::kDownloadTxt, 14, "Enter the path & filename of your DOWNLOAD.TXT file"},
    {"   Test file: ", h::kBatchFile, 2, "Enter the path & filename of a batch file to call after importing files"},
}};

// row must lie in 6..13; row 9, for instance, gives kRows[3], the default DOS folder.
const DefaultsRow& rowOf(int row) { return kRows[static_cast<size_t>(row - kFirstRow)]; }
// Row 6 edits columns 32 to 44, a 13-character field; every other row edits columns 32 to 63, 32
// characters.
int lastColOf(int row) { return row == kFirstRow ? 44 : 63; }

void writeValue(Manager& m, int row) {
  m.colour(0, 4, 7, 0);
  m.writeAt(row, kValueCol, m.header.text(rowOf(row).field));
}

void showHelp(Manager& m, int row) {
  const DefaultsRow& r = rowOf(row);
  m.colour(14, 0, 7, 0);
  m.writeAt(kMessageRow, r.helpCol, r.help);
  // Only the batch-file row adds a second line on row 22 about the @ prefix, and it blanks that
  // line again after the key.
  if (row == kLastRow) {
    m.colour(13, 0, 7, 0);
    m.writeAt(22, 2, "Note: ");
    m.colour(15, 0, 7, 0);
    m.screen().print("Precede the file name with an @ symbol to use the list file function");
  }
  m.waitKey();
  m.blankRow(kMessageRow);
  if (row == kLastRow) m.blankRow(22);
}

// A message that waits two seconds and blanks its row again.
void warnAndPause(Manager& m, int col, const std::string& text) {
  m.warn(kMessageRow, col, text);
  m.pause();
  m.blankRow(kMessageRow);
}

// The DIR file (row 10) and DOWNLOAD.TXT (row 12) can be made on the spot,
// empty, as folders can; a message base needs more than an empty file.
void fileTest(Manager& m, int row, const std::string& text) {
  if (EXISTS(m.fs, text, kAttrFiles)) return;
  if (row == 10) {
    m.offerToCreateFile(kMessageRow, "The DIR file ", text);
  } else if (row == 12) {
    m.offerToCreateFile(kMessageRow, "", text);
  } else {
    // Row 11, the message base, only gets a warning. The start column is 32 less half the path's
    // length: a 20-character path starts at column 22.
    warnAndPause(m, 32 - halfRounded(text.size()), text + " doesn't exist!");
  }
}

bool makeDirectory(Manager& m, const std::string& dir) {
  try {
    m.fs.makeDirectory(dir);
    return true;
  } catch (const FileError&) {
    return false;
  }
}

// Rows 7 to 9. Returns false when the value must not be stored and the user
// stays on the field with text.
bool directoryTest(Manager& m, int row, std::string& text) {
  // The caller passes only non-empty text, so back() is valid.
  if (text.back() != '\\') {
    // One more character would not fit: storing it cut would lose the
    // backslash that every path built from the directory relies on.
    if (text.size() >= static_cast<size_t>(rowOf(row).field.width)) {
      warnAndPause(m, 10, "Path too long for the field: end it with \\ within 32 characters");
      return false;
    }
    text += '\\';
  }
  const std::string dir = text.substr(0, text.size() - 1);
  if (!EXISTS(m.fs, dir, kAttrDirectory)) {
    // A missing folder may lie on an unmapped drive letter; that note goes to the exit errors
    // before the prompt.
    m.noteUnmappedDrive(dir);
    m.warn(kMessageRow, 19 - halfRounded(text.size()), text + " directory doesn't exist!  Create it now? ");
    const int answer = m.waitKey();
    if (answer == 'y' || answer == 'Y') {
      m.blankRow(kMessageRow);
      if (!makeDirectory(m, dir)) {
        warnAndPause(m, 32 - halfRounded(dir.size()), dir + " can't be created!");
        // Row 7 is stored even when its folder can't be made; rows 8 and 9 keep the user on the
        // field.
        if (row != 7) return false;
      }
    } else if (row != 7) {
      m.blankRow(kMessageRow);
      return false;
    }
  }
  // Row 7 names the folder that holds PCBOARD.DAT; a missing file only warns, and the value is
  // still stored.
  if (row == 7 && !EXISTS(m.fs, text + "PCBOARD.DAT", kAttrFiles)) {
    warnAndPause(m, 26 - halfRounded(text.size()), text + "PCBOARD.DAT doesn't exist!");
  }
  return true;
}

// All switches are decoded and encoded back, so only listFileMode changes.
void setListFileMode(Manager& m, bool on) {
  Switches s = decodeSwitches(m.header);
  s.listFileMode = on;
  encodeSwitches(s, m.header);
}

void batchFileTest(Manager& m, const std::string& text) {
  // text is non-empty here, so text[0] is valid; without @ the value is an ordinary file, and
  // list-file mode is cleared.
  if (text[0] != '@') {
    setListFileMode(m, false);
    fileTest(m, 13, text);
    return;
  }
  setListFileMode(m, true);
  const std::string name = text.substr(1);
  // With @, the name after it is checked: @LIST.TXT tests LIST.TXT. A missing one turns list-file
  // mode off again, while the field keeps the @ value.
  if (!EXISTS(m.fs, name, kAttrFiles)) {
    warnAndPause(m, 32 - halfRounded(name.size()), name + " doesn't exist!");
    setListFileMode(m, false);
  }
}

void draw(Manager& m) {
  Screen& s = m.screen();
  s.color(7, 0);
  s.cls();
  m.colourOnly(9, 0);
  writeBanner(m);
  // The top line is 1+0+10+38+1 = 50 columns, as wide as a side's 48 blanks and two borders.
  drawBoxTop(m, 5, 16, 0, " Defaults ", 38);
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    drawBoxSide(m, row, 16, 48);
    m.colour(14, 4, 7, 0);
    m.writeAt(row, 18, rowOf(row).label);
    writeValue(m, row);
  }
  drawBoxBottom(m, 14, 16, 48);
  m.colour(8, 0, 7, 0);
  m.writeAt(15, 31, "Press F1 for help");
}

}  // namespace

void DEFAULTS(Manager& m) {
  draw(m);
  int row = kFirstRow;
  // The editor starts with the stored value, without padding blanks.
  std::string text = trimBlanks(m.header.text(rowOf(row).field));
  // EDITOR clamps column 1 to the field's first position.
  m.screen().locate(row, 1);
  for (;;) {
    int key = 0;
    m.screen().color(0, 7);
    EDITOR(m.keyboard, text, kValueCol, lastColOf(row), key);
    // Stopped by a signal: a refused directory must not hold the screen.
    if (stopRequested()) {
      m.screen().color(7, 0);
      return;
    }
    // F1 edits the same row again with the text as typed; nothing is tested or stored.
    if (key == kKeyF1) {
      showHelp(m, row);
      m.screen().locate(row, kValueCol);
      continue;
    }
    // The text is cleaned before testing: " c:\pcb " becomes C:\PCB. An empty result skips every
    // test and clears the field.
    std::string value = acceptedText(text);
    if (!value.empty()) {
      if (row >= 7 && row <= 9) {
        if (!directoryTest(m, row, value)) {
          // A refused folder is edited again as refused, including any backslash that
          // directoryTest added.
          text = value;
          m.screen().locate(row, kValueCol);
          continue;
        }
      } else if (row >= 10 && row <= 12) {
        fileTest(m, row, value);
      } else if (row == kLastRow) {
        batchFileTest(m, value);
      }
    }
    // File and batch tests only warn or offer, so their value is stored even when the file is
    // missing.
    m.header.setText(rowOf(row).field, value);
    writeValue(m, row);

    // Every other key that ends editing, Enter among them, stays on the row; Esc also stores the
    // field first and then leaves.
    if (key == kKeyUp && row > kFirstRow) --row;
    if (key == kKeyDown && row < kLastRow) ++row;
    // The next edit shows the value as stored, in upper case.
    text = trimBlanks(m.header.text(rowOf(row).field));
    if (key == kKeyEsc) {
      m.screen().color(7, 0);
      return;
    }
    m.screen().locate(row, 1);
  }
}

}  // namespace zel
