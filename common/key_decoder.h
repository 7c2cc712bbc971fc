// Turns what a terminal sends for a key press into the PC key codes of
// key_codes.h. The decoder is pure: the terminal console feeds it bytes (and
// the keys that ncurses decoded itself) and tells it when the input paused,
// so it can tell a lone Esc from the start of an escape sequence.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace zel {

class KeyDecoder {
 public:
  // Bytes as they came from the terminal: escape sequences of xterm, vt100
  // and the Linux console, UTF-8 characters, control characters.
  void feed(std::string_view bytes);
  void feedByte(uint8_t byte);
  // A key code that ncurses decoded itself (KEY_UP, KEY_F(1), ...). Bytes
  // still held are settled first, as after a pause.
  void feedCursesKey(int code);
  // A key already in PC form; kNoKey adds nothing. Held bytes are settled
  // first.
  void feedKey(int key);
  // No more input came within the escape delay: a held Esc becomes the Esc
  // key, an unfinished sequence is settled.
  void inputEnded();

  bool hasKey() const { return !keys_.empty(); }
  // The next decoded key, or kNoKey.
  int nextKey();
  // True while bytes are held waiting for the rest of a sequence.
  bool waiting() const { return !held_.empty(); }

 private:
  void startByte(uint8_t byte);
  void sequenceByte(uint8_t byte);
  void utf8Byte(uint8_t byte);
  void push(int key);

  std::string held_;  // an escape sequence or UTF-8 character in progress
  size_t utf8Length_ = 0;
  std::deque<int> keys_;
};

// The key code of an ncurses key code (KEY_UP ...), kNoKey when the key has
// no PC equivalent.
int keyFromCurses(int code);
// The key code of an ncurses key name for keys that the terminal description
// defines beyond the standard ones ("kUP5" is Ctrl+Up): the plain key.
int keyFromCursesName(std::string_view name);

}  // namespace zel
