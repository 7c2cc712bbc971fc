#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#define NCURSES_NOMACROS
#include <curses.h>

#include "common/console.h"
#include "common/cp437.h"
#include "common/frame_throttle.h"
#include "common/key_decoder.h"
#include "common/pc_palette.h"

namespace zel {

namespace {

using Clock = std::chrono::steady_clock;

// A long run redraws at most this often (about 30 frames a second), unless
// forced: often enough to look live, rarely enough that drawing never holds
// up the run. A frame held back is drawn when this interval is over.
constexpr auto kFrameInterval = std::chrono::milliseconds(33);
// A lone Esc is told from the start of a sequence after this pause.
constexpr int kEscDelayMs = 25;
// waitKey() looks at the stop flag and at resizes this often.
constexpr int kWaitSliceMs = 100;
// One PC timer tick.
constexpr int kTickMs = 55;
// Tones from here up are the alarm's pauses, not sounds.
constexpr int kInaudibleHz = 20000;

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
  bool tooSmall() const override { return COLS < Screen::kCols || LINES < Screen::kShownRows; }
  void holdWhileTooSmall() override { holdWhileTooSmall_ = true; }
  void suspend() override;
  void resume() override;

 private:
  explicit TerminalConsole(SCREEN* terminal) : terminal_(terminal) {}
  void setUp();
  void setUpColours();
  short pairFor(int fg, int bg) const;
  attr_t attributesFor(int fg, int bg) const;
  void stopFrameTimer();
  void frameTimerLoop();
  // REQUIRES for all below: mutex_ held, as they share the display and its
  // state with the frame timer.
  void refreshLocked(bool force);
  void draw(const Screen& frame);
  void drawEnlargeNotice();
  bool holding() const { return holdWhileTooSmall_ && tooSmall(); }
  void dropKeysWhileHolding();
  void drawCursor(const Screen& frame);
  void readInput(int firstWaitMs);
  void takeCode(wint_t code);
  void reprintScreen();
  void resetCursorShape();
  bool startFrameTimer();

  SCREEN* terminal_;
  KeyDecoder decoder_;
  ColourDepth depth_ = ColourDepth::kNone;
  bool unicode_ = false;
  std::array<bool, 256> wideGlyph_{};  // the Unicode glyph takes one cell here
  const char* setCursorStyle_ = nullptr;
  const char* resetCursorStyle_ = nullptr;
  bool alternateScreen_ = false;
  uint64_t drawnVersion_ = 0;
  bool drawnOnce_ = false;
  bool fullRedraw_ = true;
  int cursorStyleSent_ = -1;
  bool suspended_ = false;
  bool finished_ = false;
  bool holdWhileTooSmall_ = false;
  bool noticeShown_ = false;  // the display shows the enlarge notice, not the screen

  // The program can spend seconds in one step (the CRC of a huge file, an
  // archiver) right after a frame the throttle held back; a timer thread
  // draws that frame when it is due. Every curses call and everything the
  // timer reads are under mutex_; the timer draws from its own copy of the
  // screen, so screen_ stays the main thread's alone.
  std::mutex mutex_;
  std::condition_variable timerWake_;
  std::thread frameTimer_;
  bool stopTimer_ = false;
  FrameThrottle throttle_{kFrameInterval};
  Screen heldFrame_;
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
  // The RGB capability: colour numbers are 0xRRGGBB values.
  depth_ = chooseColourDepth(COLORS, COLOR_PAIRS, tigetflag("RGB") > 0);
  if (depth_ == ColourDepth::kNone) return;
  // Pair 0 cannot be defined, only assumed: it becomes light grey on black,
  // the PC's normal colour, so every combination fits in the pairs that
  // small terminals have (64 on the Linux console and in screen).
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  const int foregrounds = depth_ == ColourDepth::kEight ? 8 : 16;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < foregrounds; ++fg) {
      const short pair = pairFor(fg, bg);
      if (pair == 0) continue;
      init_extended_pair(pair, terminalColour(depth_, fg), terminalColour(depth_, bg));
    }
  }
}

short TerminalConsole::pairFor(int fg, int bg) const {
  switch (depth_) {
    case ColourDepth::kNone:
      return 0;
    case ColourDepth::kIndexed:
    case ColourDepth::kDirect:
      // Pair 0 shows the terminal's own default colours, not the palette's:
      // every combination gets a pair of its own.
      return static_cast<short>(1 + bg * 16 + fg);
    case ColourDepth::kEight:
      fg &= 7;
      break;
    case ColourDepth::kSixteen:
      break;
  }
  // Light grey on black and black on black swap numbers: the former is pair 0.
  const int foregrounds = depth_ == ColourDepth::kEight ? 8 : 16;
  int pair = bg * foregrounds + fg;
  if (pair == 7) {
    pair = 0;
  } else if (pair == 0) {
    pair = 7;
  }
  return static_cast<short>(pair);
}

attr_t TerminalConsole::attributesFor(int fg, int bg) const {
  switch (depth_) {
    case ColourDepth::kSixteen:
    case ColourDepth::kIndexed:
    case ColourDepth::kDirect:
      return A_NORMAL;
    case ColourDepth::kEight:
      return fg >= 8 ? A_BOLD : A_NORMAL;
    case ColourDepth::kNone:
      break;
  }
  return (bg != 0 ? A_REVERSE : A_NORMAL) | (fg >= 8 ? A_BOLD : A_NORMAL);
}

void TerminalConsole::draw(const Screen& frame) {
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
  const int rows = std::min(Screen::kRows, LINES);
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      const Cell& cell = frame.at(row, col);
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
  drawCursor(frame);
  wnoutrefresh(stdscr);
  doupdate();
  drawnVersion_ = frame.version();
  drawnOnce_ = true;
  throttle_.drawn(Clock::now());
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

void TerminalConsole::drawCursor(const Screen& frame) {
  // Row 25 of an 80 x 24 display is not there to show it.
  if (!frame.cursorVisible() || frame.cursorRow() > LINES) {
    curs_set(0);
    return;
  }
  wmove(stdscr, frame.cursorRow() - 1, frame.cursorCol() - 1);
  const bool block = frame.cursorShape() == CursorShape::kBlock;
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
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked(force);
}

void TerminalConsole::refreshLocked(bool force) {
  if (finished_ || suspended_) return;
  if (holding()) {
    throttle_.discard();
    // Drawn once, and again after each change of size.
    if (!noticeShown_ || fullRedraw_) drawEnlargeNotice();
    return;
  }
  if (!force) {
    if (drawnOnce_ && !fullRedraw_ && screen_.version() == drawnVersion_) {
      throttle_.discard();
      return;
    }
    if (!throttle_.offer(Clock::now()) && startFrameTimer()) {
      heldFrame_ = screen_;
      timerWake_.notify_one();
      return;
    }
  }
  draw(screen_);
}

// False when no timer can run; the caller then draws the frame at once.
bool TerminalConsole::startFrameTimer() {
  if (frameTimer_.joinable()) return true;
  if (stopTimer_) return false;
  // Signals stay with the main thread, which turns them into a stop.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    frameTimer_ = std::thread([this] { frameTimerLoop(); });
  } catch (const std::system_error&) {
    stopTimer_ = true;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return frameTimer_.joinable();
}

void TerminalConsole::frameTimerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopTimer_) {
    const std::optional<Clock::time_point> due = throttle_.dueAt();
    if (!due) {
      timerWake_.wait(lock);
    } else if (!throttle_.due(Clock::now())) {
      timerWake_.wait_until(lock, *due);
    } else if (finished_ || suspended_ || holding()) {
      throttle_.discard();
    } else {
      draw(heldFrame_);
    }
  }
}

void TerminalConsole::stopFrameTimer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopTimer_ = true;
  }
  timerWake_.notify_one();
  if (frameTimer_.joinable()) frameTimer_.join();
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
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_ || suspended_) return kNoKey;
  refreshLocked(false);
  if (!decoder_.hasKey()) readInput(0);
  if (fullRedraw_) refreshLocked(true);
  dropKeysWhileHolding();
  return decoder_.nextKey();
}

int TerminalConsole::waitKey() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished_ || suspended_) return kKeyEsc;
  refreshLocked(true);
  dropKeysWhileHolding();
  while (!decoder_.hasKey()) {
    // A stop signal (the terminal hung up, a kill) answers like Esc, so no
    // screen waits forever for a terminal that is gone.
    if (stopRequested()) return kKeyEsc;
    const Clock::time_point start = Clock::now();
    readInput(kWaitSliceMs);
    if (fullRedraw_) refreshLocked(true);
    dropKeysWhileHolding();
    // A closed input answers at once with nothing: do not spin on it.
    if (!decoder_.hasKey() && Clock::now() - start < std::chrono::milliseconds(kWaitSliceMs / 2)) {
      lock.unlock();
      napms(kWaitSliceMs / 2);
      lock.lock();
    }
  }
  return decoder_.nextKey();
}

void TerminalConsole::beep() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_ || suspended_) return;
  refreshLocked(true);
  ::beep();
}

void TerminalConsole::tone(int hz, int ticks) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_ || suspended_) return;
    refreshLocked(true);
    if (hz > 0 && hz < kInaudibleHz) ::beep();
  }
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
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_ || suspended_) return;
  refreshLocked(true);
  resetCursorShape();
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void TerminalConsole::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_ || !suspended_) return;
  suspended_ = false;
  reset_prog_mode();
  // The child may have written anywhere: repaint every cell.
  fullRedraw_ = true;
  refreshLocked(true);
}

void TerminalConsole::finish(std::string_view) {
  stopFrameTimer();
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return;
  if (suspended_) {
    suspended_ = false;
    reset_prog_mode();
  }
  refreshLocked(true);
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
  const bool colour = depth_ != ColourDepth::kNone && usableString(setFg) && usableString(setBg) && usableString(plain);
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
        if (depth_ == ColourDepth::kEight && cell.fg >= 8 && usableString(bold)) out += bold;
        if (const char* s = tiparm(setFg, terminalColour(depth_, cell.fg))) out += s;
        if (const char* s = tiparm(setBg, terminalColour(depth_, cell.bg & 7))) out += s;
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
         std::to_string(Screen::kShownRows);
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
