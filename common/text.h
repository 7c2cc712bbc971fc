// Small text helpers with the DOS programs' rules: upper- and lower-casing
// change only a to z, trimming removes only blanks.
#pragma once

#include <string>
#include <string_view>

namespace zel {

std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string trimBlanks(std::string_view s);
std::string trimTrailingNuls(std::string_view s);
std::string zeroPad(long value, size_t width);
// Every byte below 20h and 7Fh becomes a blank, so that text from outside
// can neither end a line nor reach a file or the terminal as a control code.
// Bytes 80h to FFh (code page 437) stay.
std::string blankControlBytes(std::string_view s);

}  // namespace zel
