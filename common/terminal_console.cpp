#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#define NCURSES_NOMACROS
#include <curses.h>

#include "common/console.h"
#include "common/cp437.h"
#include "common/key_decoder.h"

namespace zel {

namespace {

using Clock = std::chrono::steady_clock;

// A long run redraws at most this often (about 30 frames a second), unless
// forced: often enough to look live, rarely enough that drawing never holds
// up the run.
constexpr auto kFrameInterval = std::chrono::milliseconds(33);
// A lone Esc is told from the start of a sequence after this pause.
constexpr int kEscDelayMs = 25;
// waitKey() looks at the stop flag and at resizes this often.
constexpr int kWaitSliceMs = 100;
// One PC timer tick.
constexpr int kTickMs = 55;
// Tones from here up are the alarm's pauses, not sounds.
constexpr int kInaudibleHz = 20000;

// PC colour number (low three bits) to the ANSI / curses colour number.
constexpr std::array<short, 8> kPcToAnsi = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// clang-format off
// The same for curses, which can draw lines and blocks with the terminal's
// alternate character set.
chtype acsGlyph(uint8_t byte) {
  switch (byte) {
    case 179: case 186: return ACS_VLINE;
    case 196: case 205: return ACS_HLINE;
    case 180: case 181: case 182: case 185: return ACS_RTEE;
    case 195: case 198: case 199: case 204: return ACS_LTEE;
    case 193: case 202: case 207: case 208: return ACS_BTEE;
    case 194: case 203: case 209: case 210: return ACS_TTEE;
    case 197: case 206: case 215: case 216: return ACS_PLUS;
    case 183: case 184: case 187: case 191: return ACS_URCORNER;
    case 188: case 189: case 190: case 217: return ACS_LRCORNER;
    case 192: case 200: case 211: case 212: return ACS_LLCORNER;
    case 201: case 213: case 214: case 218: return ACS_ULCORNER;
    case 176: case 177: case 178: return ACS_CKBOARD;
    case 219: case 220: case 221: case 222: case 223: return ACS_BLOCK;
    case 7: case 249: case 250: return ACS_BULLET;
    case 24: case 30: return ACS_UARROW;
    case 25: case 31: return ACS_DARROW;
    case 16: case 26: return ACS_RARROW;
    case 17: case 27: return ACS_LARROW;
    case 156: return ACS_STERLING;
    case 227: return ACS_PI;
    case 241: return ACS_PLMINUS;
    case 242: return ACS_GEQUAL;
    case 243: return ACS_LEQUAL;
    case 248: return ACS_DEGREE;
    default: return static_cast<unsigned char>(cp437AsciiGlyph(byte));
  }
}
// clang-format on

bool usableString(const char* cap) { return cap != nullptr && cap != reinterpret_cast<const char*>(-1) && *cap; }

enum class ColourMode { kNone, kEight, kSixteen };

class TerminalConsole : public Console {
 public:
  static std::unique_ptr<TerminalConsole> open();
  ~TerminalConsole() override { finish(""); }

  int pollKey() override;
  int waitKey() override;
  void beep() override;
  void tone(int hz, int ticks) override;
  void printLine(std::string_view text) override;
  void refresh(bool force) override;
  void finish(std::string_view lastStatus) override;
  bool isTerminal() const override { return true; }
  bool tooSmall() const override { return COLS < Screen::kCols || LINES < Screen::kRows; }
  void holdWhileTooSmall() override { holdWhileTooSmall_ = true; }
  void suspend() override;
  void resume() override;

 private:
  explicit TerminalConsole(SCREEN* terminal) : terminal_(terminal) {}
  void setUp();
  void setUpColours();
  short pairFor(int fg, int bg) const;
  attr_t attributesFor(int fg, int bg) const;
  void draw();
  void drawEnlargeNotice();
  bool holding() const { return holdWhileTooSmall_ && tooSmall(); }
  void dropKeysWhileHolding();
  void drawCursor();
  void readInput(int firstWaitMs);
  void takeCode(wint_t code);
  void reprintScreen();
  void resetCursorShape();

  SCREEN* terminal_;
  KeyDecoder decoder_;
  ColourMode colours_ = ColourMode::kNone;
  int coloursPerBackground_ = 8;
  bool unicode_ = false;
  std::array<bool, 256> wideGlyph_{};  // the Unicode glyph takes one cell here
  const char* setCursorStyle_ = nullptr;
  const char* resetCursorStyle_ = nullptr;
  bool alternateScreen_ = false;
  uint64_t drawnVersion_ = 0;
  bool drawnOnce_ = false;
  bool fullRedraw_ = true;
  int cursorStyleSent_ = -1;
  Clock::time_point lastDraw_{};
  bool suspended_ = false;
  bool finished_ = false;
  bool holdWhileTooSmall_ = false;
  bool noticeShown_ = false;  // the display shows the enlarge notice, not the screen
};

std::unique_ptr<TerminalConsole> TerminalConsole::open() {
  // Only the character type follows the user's locale: number and date
  // formats of the files the programs write must not.
  std::setlocale(LC_CTYPE, "");
  SCREEN* terminal = newterm(nullptr, stdout, stdin);
  if (terminal == nullptr) return nullptr;
  std::unique_ptr<TerminalConsole> console(new TerminalConsole(terminal));
  console->setUp();
  return console;
}

void TerminalConsole::setUp() {
  cbreak();  // keeps Ctrl+C a signal, which installStopSignals() turns into a stop
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  leaveok(stdscr, FALSE);

  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  for (int byte = 0; byte < 256; ++byte) {
    wideGlyph_[byte] = unicode_ && ::wcwidth(static_cast<wchar_t>(cp437ToUnicode(static_cast<uint8_t>(byte)))) == 1;
  }
  setCursorStyle_ = tigetstr("Ss");
  resetCursorStyle_ = tigetstr("Se");
  if (!usableString(setCursorStyle_)) setCursorStyle_ = nullptr;
  if (!usableString(resetCursorStyle_)) resetCursorStyle_ = nullptr;
  alternateScreen_ = usableString(tigetstr("smcup"));
  setUpColours();
  werase(stdscr);
}

void TerminalConsole::setUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 8 * 16) {
    colours_ = ColourMode::kSixteen;
    coloursPerBackground_ = 16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    colours_ = ColourMode::kEight;  // bright foregrounds through bold
    coloursPerBackground_ = 8;
  } else {
    return;
  }
  // Pair 0 cannot be defined, only assumed: it becomes light grey on black,
  // the PC's normal colour, so every combination fits in the pairs that
  // small terminals have (64 on the Linux console and in screen).
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < coloursPerBackground_; ++fg) {
      const short pair = pairFor(fg, bg);
      if (pair == 0) continue;
      const short ansiFg = static_cast<short>(kPcToAnsi[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(pair, ansiFg, kPcToAnsi[bg]);
    }
  }
}

short TerminalConsole::pairFor(int fg, int bg) const {
  if (colours_ == ColourMode::kNone) return 0;
  if (colours_ == ColourMode::kEight) fg &= 7;
  // Light grey on black and black on black swap numbers: the former is pair 0.
  int pair = bg * coloursPerBackground_ + fg;
  if (pair == 7) {
    pair = 0;
  } else if (pair == 0) {
    pair = 7;
  }
  return static_cast<short>(pair);
}

attr_t TerminalConsole::attributesFor(int fg, int bg) const {
  switch (colours_) {
    case ColourMode::kSixteen:
      return A_NORMAL;
    case ColourMode::kEight:
      return fg >= 8 ? A_BOLD : A_NORMAL;
    case ColourMode::kNone:
      break;
  }
  return (bg != 0 ? A_REVERSE : A_NORMAL) | (fg >= 8 ? A_BOLD : A_NORMAL);
}

void TerminalConsole::draw() {
  if (noticeShown_) {
    // Back from the notice: every cell anew.
    noticeShown_ = false;
    fullRedraw_ = true;
  }
  if (fullRedraw_) {
    werase(stdscr);
    clearok(curscr, TRUE);
    fullRedraw_ = false;
  }
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      const Cell& cell = screen_.at(row, col);
      const short pair = pairFor(cell.fg, cell.bg);
      const attr_t attributes = attributesFor(cell.fg, cell.bg);
      if (wideGlyph_[cell.ch]) {
        const wchar_t glyph[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), L'\0'};
        cchar_t c;
        setcchar(&c, glyph, attributes, pair, nullptr);
        mvwadd_wch(stdscr, row - 1, col - 1, &c);
      } else {
        // COLOR_PAIR() fits pairs up to 255; we use at most 127.
        mvwaddch(stdscr, row - 1, col - 1, acsGlyph(cell.ch) | attributes | COLOR_PAIR(pair));
      }
    }
  }
  drawCursor();
  wnoutrefresh(stdscr);
  doupdate();
  drawnVersion_ = screen_.version();
  drawnOnce_ = true;
  lastDraw_ = Clock::now();
}

// The one line a display too small for the screen shows instead, cut to
// its width; nothing of the screen is drawn cut.
void TerminalConsole::drawEnlargeNotice() {
  werase(stdscr);
  clearok(curscr, TRUE);
  const std::string notice = enlargeNotice();
  // Never the bottom right cell, which would scroll a one-line display.
  const int room = LINES > 1 ? COLS : COLS - 1;
  if (room > 0) mvwaddnstr(stdscr, 0, 0, notice.c_str(), room);
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
  fullRedraw_ = false;
  noticeShown_ = true;
}

void TerminalConsole::dropKeysWhileHolding() {
  if (!holding()) return;
  while (decoder_.hasKey()) decoder_.nextKey();
}

void TerminalConsole::drawCursor() {
  if (!screen_.cursorVisible()) {
    curs_set(0);
    return;
  }
  wmove(stdscr, screen_.cursorRow() - 1, screen_.cursorCol() - 1);
  const bool block = screen_.cursorShape() == CursorShape::kBlock;
  if (setCursorStyle_ != nullptr) {
    // DECSCUSR: 1 blinking block, 3 blinking underline, as on the PC.
    const int style = block ? 1 : 3;
    if (style != cursorStyleSent_) {
      if (const char* s = tiparm(setCursorStyle_, style)) putp(s);
      cursorStyleSent_ = style;
    }
    curs_set(1);
  } else {
    curs_set(block ? 2 : 1);
  }
}

void TerminalConsole::refresh(bool force) {
  if (finished_ || suspended_) return;
  if (holding()) {
    // Drawn once, and again after each change of size.
    if (!noticeShown_ || fullRedraw_) drawEnlargeNotice();
    return;
  }
  if (!force) {
    if (drawnOnce_ && !fullRedraw_ && screen_.version() == drawnVersion_) return;
    if (drawnOnce_ && Clock::now() - lastDraw_ < kFrameInterval) return;
  }
  draw();
}

void TerminalConsole::takeCode(wint_t code) {
  const int c = static_cast<int>(code);
  if (c == KEY_RESIZE) {
    fullRedraw_ = true;
    return;
  }
  int key = keyFromCurses(c);
  if (key == kNoKey) {
    // Keys the terminal description adds, such as Ctrl+Up ("kUP5").
    const char* name = keyname(c);
    if (name != nullptr) key = keyFromCursesName(name);
  }
  decoder_.feedKey(key);
}

// Reads what the terminal has sent until one key is complete or the input
// pauses. The first read may wait firstWaitMs (0: not at all).
void TerminalConsole::readInput(int firstWaitMs) {
  wtimeout(stdscr, firstWaitMs);
  for (;;) {
    wint_t ch = 0;
    const int result = wget_wch(stdscr, &ch);
    wtimeout(stdscr, 0);
    if (result == ERR) {
      decoder_.inputEnded();
      return;
    }
    if (result == KEY_CODE_YES) {
      takeCode(ch);
    } else {
      std::string bytes;
      appendUtf8(bytes, static_cast<char32_t>(ch));
      decoder_.feed(bytes);
    }
    if (decoder_.hasKey() && !decoder_.waiting()) return;
  }
}

int TerminalConsole::pollKey() {
  if (finished_ || suspended_) return kNoKey;
  refresh(false);
  if (!decoder_.hasKey()) readInput(0);
  if (fullRedraw_) refresh(true);
  dropKeysWhileHolding();
  return decoder_.nextKey();
}

int TerminalConsole::waitKey() {
  if (finished_ || suspended_) return kKeyEsc;
  refresh(true);
  dropKeysWhileHolding();
  while (!decoder_.hasKey()) {
    // A stop signal (the terminal hung up, a kill) answers like Esc, so no
    // screen waits forever for a terminal that is gone.
    if (stopRequested()) return kKeyEsc;
    const Clock::time_point start = Clock::now();
    readInput(kWaitSliceMs);
    if (fullRedraw_) refresh(true);
    dropKeysWhileHolding();
    // A closed input answers at once with nothing: do not spin on it.
    if (!decoder_.hasKey() && Clock::now() - start < std::chrono::milliseconds(kWaitSliceMs / 2)) {
      napms(kWaitSliceMs / 2);
    }
  }
  return decoder_.nextKey();
}

void TerminalConsole::beep() {
  if (finished_ || suspended_) return;
  refresh(true);
  ::beep();
}

void TerminalConsole::tone(int hz, int ticks) {
  if (finished_ || suspended_) return;
  refresh(true);
  if (hz > 0 && hz < kInaudibleHz) ::beep();
  if (ticks > 0) napms(ticks * kTickMs);
}

void TerminalConsole::printLine(std::string_view text) {
  screen_.printLine(text);
  refresh(false);
}

void TerminalConsole::resetCursorShape() {
  if (resetCursorStyle_ != nullptr && cursorStyleSent_ != -1) putp(resetCursorStyle_);
  cursorStyleSent_ = -1;
}

void TerminalConsole::suspend() {
  if (finished_ || suspended_) return;
  refresh(true);
  resetCursorShape();
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void TerminalConsole::resume() {
  if (finished_ || !suspended_) return;
  suspended_ = false;
  reset_prog_mode();
  // The child may have written anywhere: repaint every cell.
  fullRedraw_ = true;
  refresh(true);
}

void TerminalConsole::finish(std::string_view) {
  if (finished_) return;
  if (suspended_) {
    suspended_ = false;
    reset_prog_mode();
  }
  refresh(true);
  resetCursorShape();
  fflush(stdout);
  endwin();
  finished_ = true;
  // Leaving curses switches back from the alternate screen, which takes the
  // last screen away: print it again on the normal one.
  if (alternateScreen_) reprintScreen();
  delscreen(terminal_);
  terminal_ = nullptr;
}

// The screen as 25 lines of glyphs with the terminal's own colour strings.
void TerminalConsole::reprintScreen() {
  const char* setFg = tigetstr("setaf");
  const char* setBg = tigetstr("setab");
  const char* bold = tigetstr("bold");
  const char* plain = tigetstr("sgr0");
  const bool colour =
      colours_ != ColourMode::kNone && usableString(setFg) && usableString(setBg) && usableString(plain);
  // Blank rows at the bottom are left out, so that the shell's prompt does
  // not scroll the top row away.
  int lastRow = Screen::kRows;
  auto blankRow = [&](int row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      if (!(screen_.at(row, col) == Cell{})) return false;
    }
    return true;
  };
  while (lastRow > 1 && blankRow(lastRow)) --lastRow;
  std::string out;
  for (int row = 1; row <= lastRow; ++row) {
    int lastFg = -1;
    int lastBg = -1;
    for (int col = 1; col <= Screen::kCols; ++col) {
      const Cell& cell = screen_.at(row, col);
      if (colour && (cell.fg != lastFg || cell.bg != lastBg)) {
        out += plain;
        const bool brightByBold = colours_ == ColourMode::kEight && cell.fg >= 8;
        if (brightByBold && usableString(bold)) out += bold;
        const int ansiFg = kPcToAnsi[cell.fg & 7] + (cell.fg >= 8 && !brightByBold ? 8 : 0);
        if (const char* s = tiparm(setFg, ansiFg)) out += s;
        if (const char* s = tiparm(setBg, static_cast<int>(kPcToAnsi[cell.bg & 7]))) out += s;
        lastFg = cell.fg;
        lastBg = cell.bg;
      }
      appendTerminalGlyph(out, cell.ch, wideGlyph_[cell.ch]);
    }
    if (colour) out += plain;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string enlargeNotice() {
  return "Please enlarge the terminal to at least " + std::to_string(Screen::kCols) + " x " +
         std::to_string(Screen::kRows);
}

std::unique_ptr<Console> makeHostConsole(bool quiet) {
  const char* term = std::getenv("TERM");
  const bool terminal = isatty(STDOUT_FILENO) && isatty(STDIN_FILENO) && term != nullptr && *term != '\0' &&
                        std::strcmp(term, "dumb") != 0;
  if (terminal) {
    if (std::unique_ptr<TerminalConsole> console = TerminalConsole::open()) return console;
  }
  return makeHeadlessConsole(quiet);
}

}  // namespace zel
