/*
 * Runs the area definitions screen: a paged list of area slots, four columns of ten names per
 * page, and a form below it that edits the slot chosen with Enter. AREAS draws a page and moves a
 * highlight over the slots with the arrow and page keys. On Enter it hands the slot to runForm,
 * which loops over the eight form rows through EDITOR and writes each accepted value straight into
 * m.areas. After each form GATHER packs the used slots to the front and the page is redrawn. On
 * Esc the number of used slots goes into the header's area count.
 */
#include "manager/areas.h"

#include <array>
#include <cstdio>
#include <utility>

#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "manager/editor.h"

namespace zel {

namespace {

constexpr int kSlotsPerPage = 40;
// Number of pages the list needs at forty slots each; PgDn stops at the last one.
constexpr int kPages = kAreaSlots / kSlotsPerPage;
// Screen rows of the ten list rows; a column's slot k (0 to 9) sits on row kFirstListRow + k.
constexpr int kFirstListRow = 2;
constexpr int kLastListRow = 11;
// Columns where each list column's names start; the slot number, printed as the five characters
// "%3d) ", ends just before.
constexpr std::array<int, 4> kNameCols = {10, 29, 48, 67};
constexpr int kNameWidth = 10;
// Form rows 15 to 22 match kForm's eight entries in order, and shownValue and storeField switch on
// these same row numbers.
constexpr int kFirstFormRow = 15;
constexpr int kLastFormRow = 22;
constexpr int kValueCol = 32;
constexpr int kHelpRow = 24;
// Width of the DOS Directory field: its lastCol 63 less kValueCol 32, plus one.
constexpr size_t kDosDirWidth = 32;

// One form row: its label, the last screen column the editor may use (which, with kValueCol, sets
// the field width), and where and what its F1 help prints on kHelpRow.
struct FormRow {
  const char* label;
  int lastCol;
  int helpCol;
  const char* help;
};

const std::array<FormRow, 8> kForm = {{
    {"    Area Name: ", 41, 2, "Enter an AREA name you receive files from; a full 10 also matches longer tags"},
    {"DOS Directory: ", 63, 12, "Enter the DOS path where the AREA files will be tossed to"},
    {" PCB DIR Name: ", 63, 11, "Enter the PCBoard DIR path/filename to update for this AREA"},
    {"Area Password: ", 39, 4, "Enter the password for this AREA; a full 8 also matches longer passwords"},
    {" Message Base: ", 63, 14, "Enter the path/name of the message base to send msgs"},
    {" Send Msgs To: ", 56, 13, "Enter the To: Name you want displayed in the msg header"},
    {" Msg Security: ", 32, 17, "Enter P for 'Private' or N for 'No protection'"},
    {"    Echo Msgs: ", 32, 24, "Enter Y or N for echoing messages"},
}};

// Takes a form row from 15 to 22 and returns kForm[row - 15].
const FormRow& formRow(int row) { return kForm[static_cast<size_t>(row - kFirstFormRow)]; }
// Example: Area Name ends at 41, so 41 - 32 + 1 = 10 characters; Msg Security ends at 32, giving
// one.
int fieldWidth(int row) { return formRow(row).lastCol - kValueCol + 1; }

// Where the highlight is: page from 1, slot number from 1 across all pages, and its screen row and
// column; AREAS keeps these four in step.
struct ListState {
  int page = 1;
  int slot = 1;
  int row = kFirstListRow;
  int column = 0;  // 0 to 3
};

// Slots are numbered from 1, the vector from 0.
Area& slotAt(Manager& m, int slot) { return m.areas[static_cast<size_t>(slot - 1)]; }

// First ten characters of the name, blank-padded to ten so a shorter name overwrites a longer one
// left on screen.
std::string nameCell(const Area& slot) {
  std::string name = slot.areaName.substr(0, kNameWidth);
  name.resize(kNameWidth, ' ');
  return name;
}

// Redraws the current slot's name, in the highlight colour when selected.
void writeName(Manager& m, const ListState& s, bool selected) {
  if (selected) {
    m.screen().color(0, 7);
  } else {
    m.colour(0, 4, 7, 0);
  }
  m.writeAt(s.row, kNameCols[static_cast<size_t>(s.column)], nameCell(slotAt(m, s.slot)));
}

// Clears the screen and draws one page; on page 2 the first slot is 41, and column 1 at row offset
// 3 shows slot 41 + 10 + 3 = 54.
void drawPage(Manager& m, int page) {
  m.screen().color(7, 0);
  m.screen().cls();
  drawBoxTop(m, 1, 1, 0, " Areas ", 71);
  for (int row = 2; row <= 11; ++row) drawBoxSide(m, row, 1, 78);
  drawBoxBottom(m, 12, 1, 78);
  m.colour(8, 0, 7, 0);
  m.writeAt(13, 32, "Press F1 for help");
  const int first = kSlotsPerPage * (page - 1) + 1;
  for (int column = 0; column < 4; ++column) {
    for (int k = 0; k < 10; ++k) {
      const int slot = first + 10 * column + k;
      char number[16];
      std::snprintf(number, sizeof number, "%3d) ", slot);
      m.colour(14, 4, 7, 0);
      m.writeAt(kFirstListRow + k, kNameCols[static_cast<size_t>(column)] - 5, number);
      m.colour(0, 4, 7, 0);
      // The name prints right after the number, at the name column.
      m.screen().print(nameCell(slotAt(m, slot)));
    }
  }
}

// The field as the form shows it, at its full width.
std::string shownValue(const Area& a, int row) {
  std::string value;
  switch (row) {
    // Each case is a form row; the default is row 22, Echo Msgs.
    case 15:
      value = a.areaName;
      break;
    case 16:
      value = a.dosDir;
      break;
    case 17:
      value = a.pcbDirFile;
      break;
    case 18:
      value = a.areaPassword;
      break;
    case 19:
      value = a.msgBase;
      break;
    case 20:
      value = a.sendMsgsTo;
      break;
    case 21:
      value = a.isPrivate() ? "P" : "N";
      break;
    default:
      value = a.echoesMessages() ? "Y" : "N";
      break;
  }
  // resize both cuts a longer value and blank-pads a shorter one, so the field always covers its
  // full width.
  value.resize(static_cast<size_t>(fieldWidth(row)), ' ');
  return value;
}

// The text the editor starts with: the value without blanks at either end.
std::string editText(const Area& a, int row) { return trimBlanks(shownValue(a, row)); }

void writeValue(Manager& m, const Area& a, int row) {
  m.colour(0, 4, 7, 0);
  m.writeAt(row, kValueCol, shownValue(a, row));
}

// Draws the form box with every row's label and stored value.
void drawForm(Manager& m, const Area& a) {
  drawBoxTop(m, 14, 15, 0, " Area definitions ", 31);
  for (int row = kFirstFormRow; row <= kLastFormRow; ++row) {
    drawBoxSide(m, row, 15, 49);
    m.colour(14, 4, 7, 0);
    m.writeAt(row, 17, formRow(row).label);
    writeValue(m, a, row);
  }
  drawBoxBottom(m, 23, 15, 49);
}

// Shows a warning on the help row until a key is pressed, then blanks the row.
void warnAndPause(Manager& m, int col, const std::string& text) {
  m.warn(kHelpRow, col, text);
  m.pause();
  m.blankRow(kHelpRow);
}

// A name entered with a leading blank must stay free, so only a text cut at
// a NUL loses its blanks.
std::string acceptedFormText(const std::string& text) {
  if (text.find('\0') != std::string::npos) return acceptedText(text);
  return upperAscii(text);
}

// The DOS Directory row. Returns false when the text cannot be stored and
// the user stays on the field with it.
bool acceptDirectory(Manager& m, std::string& text) {
  // An empty path is stored as empty, with no check.
  if (text.empty()) return true;
  if (text.back() != '\\') {
    // Cut to the field, the directory would lose its closing backslash.
    if (text.size() >= kDosDirWidth) {
      warnAndPause(m, 9, "Path too long for the field: end it with \\ within 32 characters");
      return false;
    }
    // Example: C:\FILES becomes C:\FILES\, which the field shows and stores.
    text += '\\';
  }
  // The existence check and makeDirectory take the path without its closing backslash.
  const std::string dir = text.substr(0, text.size() - 1);
  if (!EXISTS(m.fs, dir, kAttrDirectory)) {
    m.noteUnmappedDrive(dir);
    // The warning starts further left the longer the path is.
    m.warn(kHelpRow, 19 - halfRounded(text.size()), text + " directory doesn't exist!  Create it now? ");
    const int answer = m.waitKey();
    m.blankRow(kHelpRow);
    // Any key but y or Y leaves the directory missing; either way, and also when creating fails,
    // the path is still stored.
    if (answer == 'y' || answer == 'Y') {
      try {
        m.fs.makeDirectory(dir);
      } catch (const FileError&) {
        warnAndPause(m, 32 - halfRounded(dir.size()), dir + " can't be created!");
      }
    }
  }
  return true;
}

// Warns when a named file is missing; the value is stored regardless, and an empty text gives no
// warning.
void fileWarning(Manager& m, const std::string& text) {
  if (!text.empty() && !EXISTS(m.fs, text, kAttrFiles)) {
    warnAndPause(m, 32 - halfRounded(text.size()), text + " doesn't exist!");
  }
}

// Stores an accepted text into the slot; false when the user must stay on
// the field with text.
bool storeField(Manager& m, Area& a, int row, std::string& text) {
  switch (row) {
    case 15:
      a.areaName = text;
      break;
    case 16:
      if (!acceptDirectory(m, text)) return false;
      a.dosDir = text;
      break;
    case 17:
      fileWarning(m, text);
      a.pcbDirFile = text;
      break;
    case 18:
      a.areaPassword = text;
      break;
    case 19:
      fileWarning(m, text);
      a.msgBase = text;
      break;
    case 20:
      a.sendMsgsTo = text;
      break;
    case 21:
      // Only the exact text P makes the slot private; N, an empty field or any other letter stores
      // a blank.
      a.msgSecurity = text == "P" ? "*" : " ";
      break;
    default:
      // Likewise only Y turns echoing on.
      a.echoMsgs = text == "Y" ? kFlagTrue : kFlagFalse;
      break;
  }
  // The field is redrawn from the slot, so a value changed here (an added backslash, a flag) shows
  // as stored.
  writeValue(m, a, row);
  return true;
}

void runForm(Manager& m, int slot) {
  Area& a = slotAt(m, slot);
  drawForm(m, a);
  // Editing starts on Area Name with its stored value trimmed.
  int row = kFirstFormRow;
  std::string text = editText(a, row);
  m.screen().locate(row, kValueCol);
  for (;;) {
    int key = 0;
    m.screen().color(0, 7);
    // EDITOR edits text between the value column and the row's last column and reports the key
    // that ended the edit.
    EDITOR(m.keyboard, text, kValueCol, formRow(row).lastCol, key);
    // F1 shows the row's help and resumes editing with the text unchanged; nothing is stored.
    if (key == kKeyF1) {
      m.colour(14, 0, 7, 0);
      m.writeAt(kHelpRow, formRow(row).helpCol, formRow(row).help);
      m.waitKey();
      m.blankRow(kHelpRow);
      m.screen().locate(row, kValueCol);
      continue;
    }
    // Every other ending key, Esc included, stores the field first; when storing refuses, the
    // accepted text goes back into the editor on the same row.
    std::string value = acceptedFormText(text);
    if (!storeField(m, a, row, value)) {
      text = value;
      m.screen().locate(row, kValueCol);
      continue;
    }
    // Up and Down move one row and stop at the ends; any other key keeps the row, and the reloaded
    // text shows any change storeField made.
    if (key == kKeyUp && row > kFirstFormRow) --row;
    if (key == kKeyDown && row < kLastFormRow) ++row;
    text = editText(a, row);
    m.screen().locate(row, kValueCol);
    // Esc leaves only after its row was stored.
    if (key == kKeyEsc) return;
  }
}

void showListHelp(Manager& m) {
  m.colour(14, 0, 7, 0);
  m.writeAt(kHelpRow, 24, "Press <enter> to setup area info");
  m.waitKey();
  m.blankRow(kHelpRow);
}

void select(ListState& s, int slot, int row, int column) {
  s.slot = slot;
  s.row = row;
  s.column = column;
}

}  // namespace

// Each pass finds the first free slot and the first slot after it that isUsedSlot accepts, and
// swaps them: [A, -, -, B, C] becomes [A, B, -, -, C], then [A, B, C, -, -]. It stops when no free
// slot remains or no used one follows it.
void GATHER(Manager& m) {
  // A slot is free when its name is empty or starts with a blank or a NUL.
  auto isFree = [](const Area& a) { return a.areaName.empty() || a.areaName[0] == ' ' || a.areaName[0] == '\0'; };
  for (;;) {
    size_t free = 0;
    while (free < m.areas.size() && !isFree(m.areas[free])) ++free;
    if (free == m.areas.size()) return;
    size_t used = free + 1;
    while (used < m.areas.size() && !isUsedSlot(m.areas[used])) ++used;
    if (used == m.areas.size()) return;
    std::swap(m.areas[free], m.areas[used]);
  }
}

int countUsedSlots(const Manager& m) {
  int count = 0;
  for (const Area& a : m.areas) count += isUsedSlot(a) ? 1 : 0;
  return count;
}

void AREAS(Manager& m) {
  ListState s;
  drawPage(m, s.page);
  for (;;) {
    // The highlight is drawn before waiting and removed after any key but F1, so it follows
    // select.
    writeName(m, s, true);
    m.screen().locate(s.row, kNameCols[static_cast<size_t>(s.column)]);
    const int key = m.waitKey();
    if (key == kKeyF1) {
      showListHelp(m);
      continue;
    }
    writeName(m, s, false);
    switch (key) {
      // Up from the top row goes to the bottom of the column to the left; in the top row of column
      // 0 it does nothing, so moves never cross pages.
      case kKeyUp:
        if (s.row > kFirstListRow) {
          select(s, s.slot - 1, s.row - 1, s.column);
        } else if (s.column > 0) {
          select(s, s.slot - 1, kLastListRow, s.column - 1);
        }
        break;
      case kKeyDown:
        if (s.row < kLastListRow) {
          select(s, s.slot + 1, s.row + 1, s.column);
        } else if (s.column < 3) {
          select(s, s.slot + 1, kFirstListRow, s.column + 1);
        }
        break;
      // Left and Right jump ten slots, one column, on the same row.
      case kKeyLeft:
        if (s.column > 0) select(s, s.slot - 10, s.row, s.column - 1);
        break;
      case kKeyRight:
        if (s.column < 3) select(s, s.slot + 10, s.row, s.column + 1);
        break;
      // Page keys keep row and column and shift the slot by forty.
      case kKeyPgUp:
        if (s.page > 1) {
          --s.page;
          s.slot -= kSlotsPerPage;
          drawPage(m, s.page);
        }
        break;
      case kKeyPgDn:
        if (s.page < kPages) {
          ++s.page;
          s.slot += kSlotsPerPage;
          drawPage(m, s.page);
        }
        break;
      case kKeyEnter:
        // GATHER may move other areas into this position, so the page is redrawn from the packed
        // slots.
        runForm(m, s.slot);
        GATHER(m);
        drawPage(m, s.page);
        break;
      case kKeyEsc:
        // Counts the used slots wherever they sit.
        m.header.setInteger(layout::header::kAreaCount, static_cast<int16_t>(countUsedSlots(m)));
        m.screen().color(7, 0);
        return;
      default:
        break;
    }
  }
}

}  // namespace zel
