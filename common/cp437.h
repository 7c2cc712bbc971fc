// Code page 437, the PC character set, as Unicode: what each screen byte
// looks like on a modern terminal. Control bytes have glyphs too (1 is a
// smiling face, 27 an arrow), so text shown this way can never act as a
// terminal control sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

// The Unicode glyph of a code page 437 byte; 0 shows as a blank. Every
// result is a printable code point.
char32_t cp437ToUnicode(uint8_t byte);

// The code page 437 byte whose glyph is code point, for bytes 128-255 only
// (what a user can type beyond ASCII); -1 when there is none.
int cp437FromUnicode(char32_t codePoint);

// Appends the UTF-8 form of codePoint to out.
void appendUtf8(std::string& out, char32_t codePoint);

// Code page 437 text as UTF-8 glyphs, byte by byte.
std::string cp437ToUtf8(std::string_view text);

// A plain ASCII stand-in for a glyph, for terminals that cannot show Unicode
// (box drawing becomes + - |, shades #): always a printable character.
char cp437AsciiGlyph(uint8_t byte);

// Appends what a terminal is sent for one screen byte: its UTF-8 glyph when
// the terminal shows that glyph in one cell (unicodeCell), else the ASCII
// stand-in. Never a control character, so no byte from a file can act on the
// terminal.
void appendTerminalGlyph(std::string& out, uint8_t byte, bool unicodeCell);

}  // namespace zel
