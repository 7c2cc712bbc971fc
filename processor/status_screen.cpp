/*
 * Draws and updates a fixed text-mode panel for an import run: a banner on row 1, a framed box on
 * rows 2 to 8 with the counters and the current tick's fields, a preview area on rows 10 to 20, a
 * status box on rows 21 to 23 and an Esc hint on row 24. StatusScreen turns each progress event
 * into one of the free functions, which place the cursor at fixed rows and columns and print
 * through run.console.screen(). DRAWSCRN must come first: the SHOW functions write only values
 * into the gaps its labels leave, and the CLR functions blank those gaps again. Colour mostly goes
 * through setColour, which does nothing in mono mode, though some steps set it on the screen
 * directly.
 */
#include "processor/status_screen.h"

#include <algorithm>
#include <string>

#include "common/text.h"

namespace zel {

namespace {

constexpr uint8_t kTopLeft = 218;
constexpr uint8_t kTopRight = 191;
constexpr uint8_t kBottomLeft = 192;
constexpr uint8_t kBottomRight = 217;
constexpr uint8_t kHorizontal = 196;
constexpr uint8_t kVertical = 179;
constexpr uint8_t kLeftJunction = 195;
constexpr uint8_t kRightJunction = 180;

constexpr int kFrameFg = 1;
constexpr int kLabelFg = 0;
constexpr int kPanelBg = 7;

std::string repeat(uint8_t c, size_t n) { return std::string(n, static_cast<char>(c)); }

void writeAt(Run& run, int row, int col, std::string_view text) {
  Screen& s = run.console.screen();
  s.locate(row, col);
  s.printLine(text);
}

// Fills columns 1 to 80 of a row: one corner or junction, 78 fill characters, then the closing
// one.
void frameRow(Run& run, int row, uint8_t left, uint8_t fill, uint8_t right) {
  Screen& s = run.console.screen();
  setColour(run, kFrameFg, kPanelBg);
  s.locate(row, 1);
  s.print(std::string(1, static_cast<char>(left)) + repeat(fill, 78) + std::string(1, static_cast<char>(right)));
}

// Only columns 1 and 80 are drawn; a label of 78 characters at column 2 then fills the inside.
void sideBars(Run& run, int row) {
  Screen& s = run.console.screen();
  setColour(run, kFrameFg, kPanelBg);
  s.locate(row, 1);
  s.print(std::string(1, static_cast<char>(kVertical)));
  s.locate(row, 80);
  s.print(std::string(1, static_cast<char>(kVertical)));
}

void label(Run& run, int row, int col, std::string_view text) {
  setColour(run, kLabelFg, kPanelBg);
  run.console.screen().locate(row, col);
  run.console.screen().print(text);
}

void field(Run& run, int row, int col, int fg, std::string_view text) {
  setColour(run, fg, kPanelBg);
  writeAt(run, row, col, text);
}

// A count above 80 yields only 80 blanks, since substr stops at the string's end.
void blanks(Run& run, int row, int col, size_t count) {
  static const std::string spaces(80, ' ');
  writeAt(run, row, col, std::string_view(spaces).substr(0, count));
}

}  // namespace

// In mono mode the screen keeps whatever colour was last set directly on it.
void setColour(Run& run, int fg, int bg) {
  if (!run.monoMode) run.console.screen().color(fg, bg);
}

// Three digits, to fit the three blanks that CLRALL clears at columns 13 and 20 of row 3.
std::string counterText(int number) { return zeroPad(number, 3); }

void DRAWSCRN(Run& run) {
  Screen& s = run.console.screen();
  s.color(7, 0);
  s.cls();
  frameRow(run, 2, kTopLeft, kHorizontal, kTopRight);
  sideBars(run, 3);
  // Starting at column 2: the first blank, then "Importing " on columns 3 to 12, three blanks on
  // 13 to 15 for SHOWNUM, " of" on 16 to 18, blanks from 19 to 28 with SHOWTOT at 20, the location
  // label on 29 to 45 and blanks from 46 with SHOWINB at 47; 78 characters in all.
  label(run, 3, 2, std::string(" ") + "Importing " + "   " + " of          Inbound location:" + std::string(34, ' '));
  frameRow(run, 4, kLeftJunction, kHorizontal, kRightJunction);
  sideBars(run, 5);
  label(run, 5, 2,
        " Tick:" + std::string(16, ' ') + "Archive:" + std::string(16, ' ') + "CRC:" + std::string(12, ' ') +
            "Area:" + std::string(11, ' '));
  sideBars(run, 6);
  label(run, 6, 2, std::string(78, ' '));
  sideBars(run, 7);
  label(run, 7, 2, "DOS:" + std::string(35, ' ') + "PCB:" + std::string(35, ' '));
  frameRow(run, 8, kBottomLeft, kHorizontal, kBottomRight);

  setColour(run, kFrameFg, kPanelBg);
  s.locate(21, 1);
  // The title box top: corner, line and junction on columns 1 to 3, the 15-character title on 4 to
  // 18, then a junction on 19, 60 lines on 20 to 79 and the corner on 80.
  s.print(std::string{static_cast<char>(kTopLeft), static_cast<char>(kHorizontal), static_cast<char>(kRightJunction)});
  label(run, 21, 4, " Import Status ");
  setColour(run, kFrameFg, kPanelBg);
  s.locate(21, 19);
  s.print(std::string(1, static_cast<char>(kLeftJunction)) + repeat(kHorizontal, 60) +
          std::string(1, static_cast<char>(kTopRight)));
  sideBars(run, 22);
  label(run, 22, 2, std::string(78, ' '));
  frameRow(run, 23, kBottomLeft, kHorizontal, kBottomRight);
  // Leaves the default colour set and the cursor on row 24, below both boxes.
  s.color(7, 0);
  s.locate(24, 1);
}

void SHOWSTAT(Run& run, std::string_view text) {
  // The text stops where the blanks that clear it stop, so a long one leaves
  // nothing in the frame or on the next row.
  constexpr size_t kStatusWidth = 76;
  setColour(run, 0, kPanelBg);
  // Blanks columns 3 to 78 first, so a shorter status leaves none of the one before.
  blanks(run, 22, 3, kStatusWidth);
  field(run, 22, 3, 6, text.substr(0, kStatusWidth));
  // The whole text is kept, not the cut one shown.
  run.lastStatus.assign(text);
  run.console.refresh(false);
}

void SHOWNUM(Run& run, int number) { field(run, 3, 13, 15, counterText(number)); }
void SHOWTOT(Run& run, int number) { field(run, 3, 20, 15, counterText(number)); }
void SHOWINB(Run& run, std::string_view text) { field(run, 3, 47, 15, text); }
void SHOWTICK(Run& run, std::string_view text) { field(run, 5, 9, 4, text); }
void SHOWFILE(Run& run, std::string_view text) { field(run, 5, 33, 4, text); }
// The CRC is always shown in lower case.
void SHOWCRC(Run& run, std::string_view text) { field(run, 5, 53, 4, lowerAscii(text)); }
void SHOWAREA(Run& run, std::string_view text) { field(run, 5, 70, 4, text); }
void SHOWDOS(Run& run, std::string_view text) { field(run, 7, 7, 5, text); }
void SHOWPCB(Run& run, std::string_view text) { field(run, 7, 46, 5, text); }

void StatusScreen::status(std::string_view text) { SHOWSTAT(run_, text); }

void StatusScreen::field(ProgressField which, std::string_view value) {
  switch (which) {
    case ProgressField::kInbound:
      return SHOWINB(run_, value);
    case ProgressField::kTickName:
      return SHOWTICK(run_, value);
    case ProgressField::kFile:
      return SHOWFILE(run_, value);
    case ProgressField::kCrc:
      return SHOWCRC(run_, value);
    case ProgressField::kArea:
      return SHOWAREA(run_, value);
    case ProgressField::kDosDir:
      return SHOWDOS(run_, value);
    case ProgressField::kPcbFile:
      return SHOWPCB(run_, value);
    case ProgressField::kTickNumber:
    // These two are numbers and go through number(); text given for them is dropped.
    case ProgressField::kTickTotal:
      return;
  }
}

void StatusScreen::number(ProgressField which, int value) {
  if (which == ProgressField::kTickNumber) SHOWNUM(run_, value);
  if (which == ProgressField::kTickTotal) SHOWTOT(run_, value);
}

void StatusScreen::preview(const std::vector<EntryLine>& lines) { drawEntry(run_, lines); }

void StatusScreen::command(std::string_view text) {
  Screen& s = run_.console.screen();
  s.color(7, 0);
  s.locate(10, 1);
  s.printLine(text);
  run_.console.refresh(false);
}

void StatusScreen::clearPreview() { CLRVIEW(run_); }

// The lines themselves are not shown; the status only names the log file, and only while logging
// is on.
void StatusScreen::logLines(std::initializer_list<std::string_view>) {
  if (run_.loggingOn()) SHOWSTAT(run_, std::string("Updating ") + kLogFile);
}

void StatusScreen::problem(std::string_view text) {
  if (!run_.console.isTerminal()) run_.console.printProblem(text);
}

void StatusScreen::runStarts() {
  Screen& s = run_.console.screen();
  s.color(7, 0);
  s.cls();
  DRAWSCRN(run_);
  drawBanner(run_);
  drawEscHint(run_);
}

void StatusScreen::tickStarts() {
  CLRFIELD(run_);
  CLRVIEW(run_);
}

void StatusScreen::ticksDone() { CLRFIELD(run_); }

void StatusScreen::runEnds(bool keepEscHint) {
  CLRALL(run_);
  if (!keepEscHint) eraseEscHint(run_);
}

void StatusScreen::programEnds() { run_.console.screen().color(7, 0); }

void StatusScreen::batchStarts(std::string_view batchFile) {
  Screen& s = run_.console.screen();
  s.color(7, 0);
  // Clears the panel so the batch program's output starts on a clean screen.
  s.cls();
  setColour(run_, 14, 0);
  run_.console.printLine("Executing " + std::string(batchFile));
  s.color(7, 0);
  run_.console.refresh(true);
}

// The batch program's output cleared the panel, so the frame and banner are drawn again and the
// inbound and the total are restored from run.
void StatusScreen::batchEnds() {
  run_.console.screen().cls();
  DRAWSCRN(run_);
  drawBanner(run_);
  SHOWINB(run_, run_.inboundDir);
  SHOWTOT(run_, run_.totalTicks);
}

void StatusScreen::alarm() { soundAlarm(run_); }

// Headless, standard error: these lines tell of a failure.
void StatusScreen::consoleLine(std::string_view line, bool beep) {
  if (beep) run_.console.beep();
  run_.console.printProblem(line);
}

void drawEntry(Run& run, const std::vector<EntryLine>& lines) {
  constexpr int kFirstRow = 10;
  constexpr int kLastRow = 20;
  constexpr int kBackground = 0;
  Screen& s = run.console.screen();
  s.locate(kFirstRow, 1);
  for (const EntryLine& line : lines) {
    for (size_t i = 0; i < line.size(); ++i) {
      // A long description file would otherwise run over the status box and
      // scroll the whole display.
      if (s.cursorRow() > kLastRow) return;
      // The cells left from the cursor to the end of row 20: whole rows below it plus the rest of
      // its own row. At row 19, column 1, that is two full rows of Screen::kCols cells.
      const int room = (kLastRow - s.cursorRow()) * Screen::kCols + (Screen::kCols + 1 - s.cursorCol());
      const std::string text = line[i].text.substr(0, static_cast<size_t>(std::max(room, 0)));
      // kKeepColour leaves the colour of the segment before; any other colour is set on a
      // background of 0.
      if (line[i].colour != kKeepColour) setColour(run, line[i].colour, kBackground);
      // The segments of one line are printed side by side; only the last one ends the line.
      if (i + 1 < line.size()) {
        s.print(text);
      } else {
        s.printLine(text);
      }
    }
  }
}

// Each blank run starts one column before its SHOW function's column, so the space after a label
// is blanked too.
void CLRFIELD(Run& run) {
  setColour(run, 0, kPanelBg);
  blanks(run, 5, 8, 14);
  blanks(run, 5, 32, 14);
  blanks(run, 5, 52, 10);
  blanks(run, 5, 69, 10);
  blanks(run, 7, 6, 32);
  blanks(run, 7, 46, 32);
}

// The rows that drawEntry and command write to.
void CLRVIEW(Run& run) {
  run.console.screen().color(7, 0);
  for (int row = 10; row <= 20; ++row) blanks(run, row, 1, 80);
}

void CLRALL(Run& run) {
  setColour(run, 0, kPanelBg);
  // The two counters and the inbound location on row 3, which CLRFIELD leaves.
  blanks(run, 3, 13, 3);
  blanks(run, 3, 20, 3);
  blanks(run, 3, 47, 32);
  CLRFIELD(run);
  CLRVIEW(run);
}

void drawBanner(Run& run) {
  setColour(run, 9, 0);
  writeAt(run, 1, 2, std::string(kProductName) + " v" + kVersion + "    " + kCompiled + "    " + kMakersNotice);
}

void drawEscHint(Run& run) {
  setColour(run, 12, 0);
  writeAt(run, 24, 32, "Press <ESC> to abort");
}

void eraseEscHint(Run& run) {
  run.console.screen().color(7, 0);
  blanks(run, 24, 30, 25);
}

void soundAlarm(Run& run) {
  if (!run.alarmOn) return;
  // Five tones in turn, each with a length of 1, and only while the alarm is on.
  for (int hz : {700, 32400, 700, 32400, 700}) run.console.tone(hz, 1);
}

}  // namespace zel
