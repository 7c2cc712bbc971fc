// How the 16 PC text colours are drawn on a terminal. Terminals that offer
// 256 colours or direct colour get the PC palette's own values, so brown is
// brown and the status text stays readable; smaller terminals get their own
// 16 (or 8) colours, whose values the user's terminal decides.
#pragma once

#include <array>
#include <cstdint>

namespace zel {

enum class ColourDepth {
  kNone,     // monochrome: attributes only
  kEight,    // bright foregrounds through bold
  kSixteen,  // the terminal's own 16 colours
  kIndexed,  // the xterm 256-colour cube and grey ramp
  kDirect,   // 24-bit colour numbers 0xRRGGBB
};

// What the terminal offers, as terminfo tells it: colours (COLORS), colour
// pairs (COLOR_PAIRS) and whether it takes colour numbers as RGB values.
ColourDepth chooseColourDepth(int colours, int pairs, bool directColour);

// The PC palette: colour number 0-15 to 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kPcPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The xterm 256-colour index closest to rgb among the colour cube and the
// grey ramp (16 to 255); 0 to 15 are left out, as their values vary by
// terminal.
int nearestXterm256(uint32_t rgb);

// The terminal colour number that draws PC colour pc (0-15) at this depth.
// kEight gives the colour without its bright bit (bold adds it); kNone has no
// colours and gives -1.
int terminalColour(ColourDepth depth, int pc);

}  // namespace zel
