// The key decoder: the input is a stream of terminal bytes with a few
// escapes for the other feeds:
//   FF lo hi   a curses key code (signed 16-bit)
//   FE         the input paused (inputEnded)
//   FD n ...   an n-byte curses key name for keyFromCursesName
//   FC b       the byte b itself
// Every key decoded must be a PC key code, and a held sequence must stay
// short and end at a pause.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/console.h"
#include "common/key_decoder.h"

namespace {

// Longer than the longest sequence the decoder holds, with the byte that
// ends it.
constexpr size_t kMostHeld = 33;

[[noreturn]] void broken(const char* what, int value) {
  std::fprintf(stderr, "key_decoder_fuzz: %s (%d)\n", what, value);
  std::abort();
}

// One-character keys are 1-255, extended keys minus a scan code.
void checkKey(int key) {
  if (key == zel::kNoKey || key < -255 || key > 255) broken("not a PC key code", key);
}

void drain(zel::KeyDecoder& decoder) {
  while (decoder.hasKey()) checkKey(decoder.nextKey());
  if (decoder.nextKey() != zel::kNoKey) broken("a key after hasKey() said none", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::KeyDecoder decoder;
  size_t heldBytes = 0;
  size_t i = 0;
  while (i < size) {
    const uint8_t op = data[i++];
    if (op == 0xFF) {
      const int16_t code = static_cast<int16_t>(i + 1 < size ? data[i] | data[i + 1] << 8 : 0);
      i += 2;
      checkKey(zel::keyFromCurses(code) == zel::kNoKey ? 1 : zel::keyFromCurses(code));
      decoder.feedCursesKey(code);
      if (decoder.waiting()) broken("bytes held after a curses key", code);
      heldBytes = 0;
    } else if (op == 0xFE) {
      decoder.inputEnded();
      if (decoder.waiting()) broken("bytes held after a pause", 0);
      heldBytes = 0;
    } else if (op == 0xFD) {
      const size_t n = i < size ? data[i++] : 0;
      const std::string_view name(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
      i += name.size();
      const int key = zel::keyFromCursesName(name);
      if (key != zel::kNoKey) checkKey(key);
    } else {
      uint8_t byte = op;
      if (op == 0xFC) {
        if (i >= size) break;
        byte = data[i++];
      }
      // A printable character with nothing held is that key, at once.
      const bool plain = !decoder.waiting() && byte >= 0x20 && byte < 0x7F;
      drain(decoder);
      decoder.feedByte(byte);
      if (plain) {
        const int key = decoder.nextKey();
        if (key != byte) broken("printable byte decoded as", key);
      }
      // Esc and UTF-8 lead bytes start a new sequence in place of a held one.
      const bool starts = byte == 0x1B || (byte >= 0xC2 && byte <= 0xF4);
      heldBytes = !decoder.waiting() ? 0 : starts ? 1 : heldBytes + 1;
      if (heldBytes > kMostHeld) broken("sequence held without end", static_cast<int>(heldBytes));
    }
    drain(decoder);
  }
  decoder.inputEnded();
  if (decoder.waiting()) broken("bytes held at the end", 0);
  drain(decoder);
  return 0;
}
