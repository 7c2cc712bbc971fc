/*
 * Maps the 16 PC text colours to terminal colour numbers. chooseColourDepth picks a depth from
 * what terminfo reports, and terminalColour converts one PC colour at that depth. At the two
 * largest depths it uses the palette's RGB values, either directly or through nearestXterm256,
 * which picks the closest cube or grey entry by squared RGB distance.
 */
#include "common/pc_palette.h"

#include <cstdlib>

namespace zel {

namespace {

// PC colour number (low three bits) to the ANSI colour number: the PC puts
// blue at 1 and red at 4, ANSI the other way round.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The six levels of each axis of the xterm colour cube.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
// Cube entries are 16 + 36*r + 6*g + b for level indexes 0-5; grey entries 232-255 have level 8 +
// 10*i, so they run from 8 to 238.
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;
constexpr int kGreySteps = 24;

int red(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
int green(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
int blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

int distance(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

// Ties keep the lower index, because only a strictly closer level replaces the current best. For
// example, 85 gives index 1 (95) and 170 gives index 3 (175).
int nearestLevel(int value) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(kCubeLevels.size()); ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

}  // namespace

// Colours 256 with exactly 128 pairs fails the strict test for kIndexed and falls to kSixteen.
ColourDepth chooseColourDepth(int colours, int pairs, bool directColour) {
  // One pair for every foreground on every background.
  constexpr int kAllPairs = 16 * 8;
  if (colours >= 0x1000000 && directColour && pairs > kAllPairs) return ColourDepth::kDirect;
  if (colours >= 256 && pairs > kAllPairs) return ColourDepth::kIndexed;
  if (colours >= 16 && pairs >= kAllPairs) return ColourDepth::kSixteen;
  if (colours >= 8 && pairs >= 8 * 8) return ColourDepth::kEight;
  return ColourDepth::kNone;
}

// For brown 0xAA5500, the levels are 175, 95 and 0, giving 16 + 108 + 6 = 130 at distance 125; no
// grey comes that close, so the result is 130.
int nearestXterm256(uint32_t rgb) {
  const int r = red(rgb);
  const int g = green(rgb);
  const int b = blue(rgb);
  const int ri = nearestLevel(r);
  const int gi = nearestLevel(g);
  const int bi = nearestLevel(b);
  int best = kCubeStart + 36 * ri + 6 * gi + bi;
  int bestDistance = distance(r, g, b, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  for (int i = 0; i < kGreySteps; ++i) {
    const int level = 8 + 10 * i;
    const int d = distance(r, g, b, level, level, level);
    if (d < bestDistance) {
      best = kGreyStart + i;
      bestDistance = d;
    }
  }
  return best;
}

int terminalColour(ColourDepth depth, int pc) {
  // Only the low four bits count, so any int maps to 0-15.
  pc &= 15;
  switch (depth) {
    case ColourDepth::kDirect:
      return static_cast<int>(kPcPalette[pc]);
    case ColourDepth::kIndexed:
      return nearestXterm256(kPcPalette[pc]);
    case ColourDepth::kSixteen:
      // For light red (12), 12 & 7 = 4 maps to ANSI 1, and the bright bit adds 8, giving 9.
      return kPcToAnsi[pc & 7] + (pc >= 8 ? 8 : 0);
    case ColourDepth::kEight:
      return kPcToAnsi[pc & 7];
    case ColourDepth::kNone:
      break;
  }
  return -1;
}

}  // namespace zel
