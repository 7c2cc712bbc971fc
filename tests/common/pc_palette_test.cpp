#include "common/pc_palette.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(PcPaletteTest, DepthFollowsWhatTheTerminalOffers) {
  struct Case {
    int colours;
    int pairs;
    bool direct;
    ColourDepth expected;
  };
  const Case cases[] = {
      {0x1000000, 0x10000, true, ColourDepth::kDirect},
      // Many colours without the RGB flag are indexed, not RGB values.
      {0x1000000, 0x10000, false, ColourDepth::kIndexed},
      {256, 0x10000, false, ColourDepth::kIndexed},
      {256, 32767, true, ColourDepth::kIndexed},
      // Too few pairs for every combination beside the default pair.
      {256, 128, false, ColourDepth::kSixteen},
      {88, 7744, false, ColourDepth::kSixteen},
      {16, 256, false, ColourDepth::kSixteen},
      {8, 64, false, ColourDepth::kEight},  // the Linux console, screen
      {8, 63, false, ColourDepth::kNone},
      {0, 0, false, ColourDepth::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseColourDepth(c.colours, c.pairs, c.direct), c.expected)
        << c.colours << " colours, " << c.pairs << " pairs, direct " << c.direct;
  }
}

// Worked out by hand from the cube levels 0, 95, 135, 175, 215, 255 and the
// grey ramp 8, 18, ..., 238: light and dark grey lie closer to the ramp.
TEST(PcPaletteTest, IndexedColoursAreTheNearestOfCubeAndGreyRamp) {
  const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(terminalColour(ColourDepth::kIndexed, pc), expected[pc]) << pc;
}

TEST(PcPaletteTest, NearestXterm256CoversCubeCornersAndGreys) {
  EXPECT_EQ(nearestXterm256(0x000000), 16);
  EXPECT_EQ(nearestXterm256(0xFFFFFF), 231);
  EXPECT_EQ(nearestXterm256(0xAF5F00), 130);  // exactly a cube colour
  EXPECT_EQ(nearestXterm256(0x080808), 232);  // exactly the first grey
  EXPECT_EQ(nearestXterm256(0xEEEEEE), 255);
  EXPECT_EQ(nearestXterm256(0x808080), 244);
  // Never one of the first 16, whose values each terminal chooses.
  for (uint32_t rgb : {0x000000u, 0x800000u, 0x008000u, 0x000080u, 0xC0C0C0u}) {
    EXPECT_GE(nearestXterm256(rgb), 16) << std::hex << rgb;
  }
}

TEST(PcPaletteTest, DirectColourIsThePaletteValue) {
  EXPECT_EQ(terminalColour(ColourDepth::kDirect, 6), 0xAA5500);
  EXPECT_EQ(terminalColour(ColourDepth::kDirect, 7), 0xAAAAAA);
  EXPECT_EQ(terminalColour(ColourDepth::kDirect, 14), 0xFFFF55);
  EXPECT_EQ(terminalColour(ColourDepth::kDirect, 0), 0x000000);
}

// Sixteen-colour terminals keep the ANSI numbering (PC blue 1 is ANSI blue 4);
// eight-colour ones drop the bright bit, which bold draws.
TEST(PcPaletteTest, SmallTerminalsKeepTheAnsiMapping) {
  const int sixteen[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(terminalColour(ColourDepth::kSixteen, pc), sixteen[pc]) << pc;
    EXPECT_EQ(terminalColour(ColourDepth::kEight, pc), sixteen[pc & 7]) << pc;
  }
  EXPECT_EQ(terminalColour(ColourDepth::kNone, 3), -1);
}

}  // namespace
}  // namespace zel
