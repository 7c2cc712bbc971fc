/*
 * Runs the Switches screen: rows 6 to 14 each show one switch of the configuration header, and
 * Enter cycles it. No switch state is kept here. Every draw decodes m.header, and change decodes,
 * advances the row's switch and encodes back, so the other switches stay as they were. SWITCHES
 * highlights the current row in 0 on 7 and moves with Up and Down, redrawing the old row plain. It
 * shows the row's help with F1 and returns on Esc; other keys do nothing. kRows is indexed by row
 * minus kFirstRow, so its order must follow the screen.
 */
#include "manager/switches.h"

#include <array>
#include <vector>

namespace zel {

namespace {

constexpr int kFirstRow = 6;
constexpr int kLastRow = 14;
constexpr int kValueCol = 44;
// The duplicates row is the only one whose values differ in length.
constexpr int kDuplicatesRow = 8;

std::string onOff(bool on, bool padOn) { return on ? (padOn ? "On " : "On") : "Off"; }

// Any value but Kill or Hold shows as Overwrite.
const char* duplicatesText(Duplicates d) {
  switch (d) {
    case Duplicates::kKill:
      return "Kill";
    case Duplicates::kHold:
      return "Hold";
    default:
      return "Overwrite";
  }
}

// A row shows a switch as the processor applies it; Enter changes it to the
// next setting.
struct SwitchRow {
  const char* label;
  // text gives the shown value from decoded switches; next advances one switch in place.
  std::string (*text)(const Switches&, bool padOn);
  void (*next)(Switches&);
};

const std::array<SwitchRow, 9> kRows = {{
    {"DIR file date: ",
     [](const Switches& s, bool) -> std::string {
       return s.dirFileDate == DirFileDate::kArchive ? "Archive" : "Current";
     },
     [](Switches& s) {
       s.dirFileDate = s.dirFileDate == DirFileDate::kArchive ? DirFileDate::kCurrent : DirFileDate::kArchive;
     }},
    {"  Import type: ",
     [](const Switches& s, bool) -> std::string { return s.importType == ImportType::kCopy ? "Copy" : "Move"; },
     [](Switches& s) { s.importType = s.importType == ImportType::kCopy ? ImportType::kMove : ImportType::kCopy; }},
    {"   Duplicates: ", [](const Switches& s, bool) -> std::string { return duplicatesText(s.duplicates); },
     [](Switches& s) {
       // The order is Overwrite, then Kill, then Hold, then Overwrite again; any other value goes
       // to Overwrite.
       s.duplicates = s.duplicates == Duplicates::kOverwrite ? Duplicates::kKill
                      : s.duplicates == Duplicates::kKill    ? Duplicates::kHold
                                                             : Duplicates::kOverwrite;
     }},
    {"   .TIC files: ",
     [](const Switches& s, bool) -> std::string { return s.ticFiles == TicFiles::kKeep ? "Keep" : "Kill"; },
     [](Switches& s) { s.ticFiles = s.ticFiles == TicFiles::kKeep ? TicFiles::kKill : TicFiles::kKeep; }},
    {"      Logging: ", [](const Switches& s, bool padOn) { return onOff(s.logging, padOn); },
     [](Switches& s) { s.logging = !s.logging; }},
    {" Rcvd by line: ", [](const Switches& s, bool padOn) { return onOff(s.rcvdByLine, padOn); },
     [](Switches& s) { s.rcvdByLine = !s.rcvdByLine; }},
    {" DIZ checking: ", [](const Switches& s, bool padOn) { return onOff(s.dizChecking, padOn); },
     [](Switches& s) { s.dizChecking = !s.dizChecking; }},
    {" CRC checking: ", [](const Switches& s, bool padOn) { return onOff(s.crcChecking, padOn); },
     [](Switches& s) { s.crcChecking = !s.crcChecking; }},
    // Named by what it does: "On" and "Off" read the wrong way round here.
    {"Unknown Areas: ",
     [](const Switches& s, bool) -> std::string {
       return s.unknownAreas == UnknownAreas::kImport ? "Import" : "Reject";
     },
     [](Switches& s) {
       // Reject becomes Import and any other value becomes Reject, just as the display shows
       // anything but Import as Reject.
       s.unknownAreas = s.unknownAreas == UnknownAreas::kReject ? UnknownAreas::kImport : UnknownAreas::kReject;
     }},
}};

// row must lie in 6..14; row 8 gives kRows[2], the duplicates switch.
const SwitchRow& rowOf(int row) { return kRows[static_cast<size_t>(row - kFirstRow)]; }

// The value as shown; padOn gives "On " so it covers an earlier "Off".
std::string valueText(const Manager& m, int row, bool padOn) {
  return rowOf(row).text(decodeSwitches(m.header), padOn);
}

// A selected row is 0 on 7 in both colour and monochrome; otherwise it is 0 on 4 (mono 7 on 0).
void writeValue(Manager& m, int row, bool selected, bool padOn = true) {
  if (selected) {
    m.screen().color(0, 7);
  } else {
    m.colour(0, 4, 7, 0);
  }
  m.writeAt(row, kValueCol, valueText(m, row, padOn));
}

void change(Manager& m, int row) {
  Switches s = decodeSwitches(m.header);
  rowOf(row).next(s);
  encodeSwitches(s, m.header);
  if (row == kDuplicatesRow) {
    // Its values differ in length: clear the longest first.
    m.colour(0, 4, 7, 0);
    // Nine blanks cover Overwrite, the longest value; writing Kill over it alone would leave
    // Killwrite.
    m.writeAt(row, kValueCol, std::string(9, ' '));
  }
  // The row is redrawn selected, since change is only called on the current row.
  writeValue(m, row, true);
}

// One piece of a help text; row 0 means printing goes on where the previous piece left the cursor.
struct HelpPart {
  int row;
  int col;
  int fg;  // colour mode; monochrome shows all help in 7 on 0
  const char* text;
};

std::vector<HelpPart> helpOf(int row) {
  switch (row) {
    case 6:
      return {{19, 7, 14, "Use the Archive's date or the Current date for the PCBoard DIR list"}};
    case 7:
      return {{19, 9, 14, "Selects either copy or move inbound files to the DOS directory."},
              {20, 9, 15, "NOTE: "},
              {0, 0, 3, "If copy is selected you will have two copies on disk"}};
    case 8:
      return {{19, 17, 14, "Select either 'Overwrite', 'Kill', or 'Hold'."}};
    case 9:
      return {{19, 24, 14, "Keep or Kill (delete) .TIC files"},
              {20, 8, 15, "NOTE: "},
              {0, 0, 3, "If you forward files, select Keep and then move them after"},
              {21, 8, 3, "      all inbound files have been processed."}};
    case 10:
      return {{19, 11, 14, "Turn logging on or off.  (log file size is not monitored)"}};
    case 11:
      return {{19, 7, 14, "Use "},
              {0, 0, 11, "'"},
              {0, 0, 7, "Received by: Zeltran MM/DD/YY From: AREANAME"},
              {0, 0, 11, "'"},
              {0, 0, 14, " lines in the"},
              {20, 7, 14, "PCBoard DIR file descriptions"}};
    case 12:
      return {{19, 9, 14, "Check for FILE_ID.DIZ & DESC.SDI files in the inbound archives"}};
    case 13:
      return {{19, 7, 14, "Compare the archive's CRC-32 value to CRC-32 within the .TIC files"},
              {20, 5, 15, "NOTE: "},
              {0, 0, 3, "This is only an integrity check of the archive while in transit"}};
    default:
      return {{19, 8, 14, "Import files of UNKNOWN areas to your BBS, or Reject them (.UNK)."},
              {20, 10, 15, "WARNING: "},
              {0, 0, 12, "No password checks will be made for imported AREA's!"}};
  }
}

void showHelp(Manager& m, int row) {
  // The lowest row written is tracked so that exactly rows 19 to it are blanked: row 9's help uses
  // rows 19 to 21, so three are cleared.
  int lastRow = 19;
  for (const HelpPart& part : helpOf(row)) {
    m.colour(part.fg, 0, 7, 0);
    if (part.row != 0) {
      m.screen().locate(part.row, part.col);
      lastRow = part.row;
    }
    m.screen().print(part.text);
  }
  // Any key closes the help; the key itself is not used.
  m.waitKey();
  for (int r = 19; r <= lastRow; ++r) m.blankRow(r);
}

void draw(Manager& m) {
  m.screen().color(7, 0);
  m.screen().cls();
  m.colourOnly(9, 0);
  writeBanner(m);
  // The top is 1+7+10+8+1 = 27 columns across, matching 25 inner blanks plus two sides.
  drawBoxTop(m, 5, 27, 7, " Switches ", 8);
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    drawBoxSide(m, row, 27, 25);
    m.colour(14, 4, 7, 0);
    m.writeAt(row, 29, rowOf(row).label);
    // On the first drawing there is nothing earlier to cover, so On is unpadded.
    writeValue(m, row, false, false);
  }
  drawBoxBottom(m, 15, 27, 25);
  m.colour(8, 0, 7, 0);
  m.writeAt(16, 32, "Press F1 for help");
}

}  // namespace

void SWITCHES(Manager& m) {
  draw(m);
  int row = kFirstRow;
  for (;;) {
    writeValue(m, row, true);
    m.screen().locate(row, kValueCol);
    const int key = m.waitKey();
    if (key == kKeyF1) {
      showHelp(m, row);
      // After help, the loop redraws the same row highlighted.
      continue;
    }
    if (key == kKeyEnter) {
      change(m, row);
    } else if (key == kKeyUp) {
      if (row > kFirstRow) {
        // The old row is redrawn plain before moving; at row 6, Up does nothing.
        writeValue(m, row, false);
        --row;
      }
    } else if (key == kKeyDown) {
      // At row 14 the row is redrawn plain, then highlighted again at the top of the loop.
      writeValue(m, row, false);
      if (row < kLastRow) ++row;
    } else if (key == kKeyEsc) {
      m.screen().color(7, 0);
      return;
    }
  }
}

}  // namespace zel
