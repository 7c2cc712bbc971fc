#include "common/key_decoder.h"

#include <array>
#include <utility>

#define NCURSES_NOMACROS
#include <curses.h>

#include "common/console.h"
#include "common/cp437.h"
#include "common/key_codes.h"

namespace zel {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kLongestSequence = 32;

// F6 to F10 come from their own run of terminal codes.
constexpr int kKeyF6 = kKeyF1 - 5;

int functionKey(int n) { return n >= 1 && n <= 10 ? kKeyF1 + 1 - n : kNoKey; }

// Key tables read best one case to a line.
// clang-format off
int arrowOrHome(char final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': case 'Q': case 'R': case 'S': return functionKey(final - 'P' + 1);
    // rxvt sends lower-case arrows with Shift (CSI) and Ctrl (SS3).
    case 'a': return kKeyUp;
    case 'b': return kKeyDown;
    case 'c': return kKeyRight;
    case 'd': return kKeyLeft;
    default: return kNoKey;
  }
}

// The "CSI n ~" keys of vt220, xterm, the Linux console and rxvt.
int tildeKey(int n) {
  switch (n) {
    case 1: case 7: return kKeyHome;
    case 2: return kKeyIns;
    case 3: return kKeyDel;
    case 4: case 8: return kKeyEnd;
    case 5: return kKeyPgUp;
    case 6: return kKeyPgDn;
    case 11: case 12: case 13: case 14: case 15: return kKeyF1 - (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kKeyF6 - (n - 17);
    default: return kNoKey;
  }
}

// Application keypad keys (SS3 j..y, M) give what they show.
int keypadKey(char final) {
  if (final == 'M') return kKeyEnter;
  if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
  switch (final) {
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return kNoKey;
  }
}
// clang-format on

// First number of a parameter string such as "1;5"; modifiers after the
// semicolon are ignored, so Ctrl+Up is Up.
int firstParameter(std::string_view params) {
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 9999) return 0;
  }
  return n;
}

int decodeCsi(std::string_view params, char final) {
  // Private parameters mark terminal reports and mouse events, not keys.
  if (!params.empty() && params[0] >= '<' && params[0] <= '?') return kNoKey;
  switch (final) {
    case '~':
    case '^':
    case '$':
    case '@':
      return tildeKey(firstParameter(params));
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // F1-F4 with modifiers carry 1 first; a cursor position report
      // (CSI row;col R) would otherwise read as F3.
      return params.empty() || firstParameter(params) == 1 ? arrowOrHome(final) : kNoKey;
    default:
      return arrowOrHome(final);
  }
}

int decodeSs3(char final) {
  int key = arrowOrHome(final);
  return key != kNoKey ? key : keypadKey(final);
}

bool isParameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool isFinalByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  for (char c : bytes) feedByte(static_cast<uint8_t>(c));
}

void KeyDecoder::feedByte(uint8_t byte) {
  if (held_.empty()) {
    startByte(byte);
  } else if (static_cast<uint8_t>(held_[0]) == kEsc) {
    sequenceByte(byte);
  } else {
    utf8Byte(byte);
  }
}

void KeyDecoder::feedCursesKey(int code) { feedKey(keyFromCurses(code)); }

void KeyDecoder::feedKey(int key) {
  inputEnded();
  push(key);
}

void KeyDecoder::inputEnded() {
  if (held_.size() == 1 && static_cast<uint8_t>(held_[0]) == kEsc) {
    push(kKeyEsc);
  } else if (held_.size() == 2 && static_cast<uint8_t>(held_[0]) == kEsc) {
    // Esc followed by '[' or 'O' and then nothing: two typed keys.
    push(kKeyEsc);
    push(static_cast<uint8_t>(held_[1]));
  }
  // Anything longer is a sequence cut short, or half a UTF-8 character:
  // neither is a key.
  held_.clear();
}

int KeyDecoder::nextKey() {
  if (keys_.empty()) return kNoKey;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::push(int key) {
  if (key != kNoKey) keys_.push_back(key);
}

void KeyDecoder::startByte(uint8_t byte) {
  if (byte == kEsc) {
    held_.assign(1, static_cast<char>(byte));
  } else if (byte == '\r' || byte == '\n') {
    push(kKeyEnter);
  } else if (byte == 0x7F || byte == 0x08) {
    push(kKeyBackspace);
  } else if (byte < 0x80) {
    push(byte);  // 0 (Ctrl+@) is kNoKey and vanishes
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    held_.assign(1, static_cast<char>(byte));
    utf8Length_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  }
  // Other bytes above 127 are not UTF-8 lead bytes: dropped.
}

void KeyDecoder::sequenceByte(uint8_t byte) {
  if (held_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      held_ += static_cast<char>(byte);
      return;
    }
    // Esc and then an ordinary key (or Alt+key): both keys.
    held_.clear();
    push(kKeyEsc);
    startByte(byte);
    return;
  }
  if (byte < 0x20 || byte == 0x7F || held_.size() >= kLongestSequence) {
    // A sequence interrupted by another key: drop what came so far.
    held_.clear();
    startByte(byte);
    return;
  }
  const bool csi = held_[1] == '[';
  // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
  if (csi && held_.size() == 2 && byte == '[') {
    held_ += static_cast<char>(byte);
    return;
  }
  if (csi && held_.size() == 3 && held_[2] == '[') {
    held_.clear();
    if (byte >= 'A' && byte <= 'E') push(functionKey(byte - 'A' + 1));
    return;
  }
  if (isParameterByte(byte) || (byte >= 0x20 && byte <= 0x2F && byte != '$')) {
    held_ += static_cast<char>(byte);
    return;
  }
  if (isFinalByte(byte)) {
    std::string_view params = std::string_view(held_).substr(2);
    const char final = static_cast<char>(byte);
    const int key = csi ? decodeCsi(params, final) : decodeSs3(final);
    held_.clear();
    push(key);  // an unknown sequence is dropped whole
    return;
  }
  held_.clear();
}

void KeyDecoder::utf8Byte(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    held_.clear();
    startByte(byte);
    return;
  }
  held_ += static_cast<char>(byte);
  if (held_.size() < utf8Length_) return;
  char32_t cp = static_cast<uint8_t>(held_[0]) & (0x7F >> utf8Length_);
  for (size_t i = 1; i < held_.size(); ++i) cp = (cp << 6) | (static_cast<uint8_t>(held_[i]) & 0x3F);
  held_.clear();
  const int byteOf = cp437FromUnicode(cp);
  if (byteOf > 0) push(byteOf);
}

// clang-format off
int keyFromCurses(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    // xterm numbers Shift+F1 as F13, Ctrl+F1 as F25 and so on: the plain key.
    return functionKey((code - KEY_F(1)) % 12 + 1);
  }
  switch (code) {
    case KEY_UP: return kKeyUp;
    case KEY_DOWN: return kKeyDown;
    case KEY_LEFT: return kKeyLeft;
    case KEY_RIGHT: return kKeyRight;
    case KEY_HOME: case KEY_A1: case KEY_FIND: return kKeyHome;
    case KEY_END: case KEY_C1: case KEY_SELECT: return kKeyEnd;
    case KEY_PPAGE: case KEY_A3: return kKeyPgUp;
    case KEY_NPAGE: case KEY_C3: return kKeyPgDn;
    case KEY_IC: return kKeyIns;
    case KEY_DC: return kKeyDel;
    case KEY_BACKSPACE: return kKeyBackspace;
    case KEY_ENTER: return kKeyEnter;
    default: return kNoKey;
  }
}
// clang-format on

int keyFromCursesName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, int>, 10> kNames = {{
      {"kUP", kKeyUp},
      {"kDN", kKeyDown},
      {"kLFT", kKeyLeft},
      {"kRIT", kKeyRight},
      {"kHOM", kKeyHome},
      {"kEND", kKeyEnd},
      {"kPRV", kKeyPgUp},
      {"kNXT", kKeyPgDn},
      {"kIC", kKeyIns},
      {"kDC", kKeyDel},
  }};
  for (const auto& [prefix, key] : kNames) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    bool digits = true;
    for (char c : name.substr(prefix.size())) digits = digits && c >= '0' && c <= '9';
    if (digits) return key;
  }
  return kNoKey;
}

}  // namespace zel
