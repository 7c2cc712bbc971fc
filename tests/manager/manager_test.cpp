#include "manager/manager.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/scripted_console.h"

namespace zel {
namespace {

using std::chrono::milliseconds;

// The pause waits on the clock it is given, so a test clock ends it at once.
TEST(KeyboardTest, PauseRunsOnTheClockAndAKeyEndsItEarly) {
  testing::ScriptedConsole console;
  FixedClock clock(LocalDateTime{});
  Keyboard keyboard(console, clock);
  const auto realStart = std::chrono::steady_clock::now();
  const Clock::Monotonic start = clock.monotonicNow();
  keyboard.pause();
  EXPECT_GE(clock.monotonicNow() - start, milliseconds(keyboard.pauseMs));
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, milliseconds(keyboard.pauseMs / 2));

  console.keys = {'x', 'y'};
  const Clock::Monotonic typed = clock.monotonicNow();
  keyboard.pause();
  EXPECT_LT(clock.monotonicNow() - typed, milliseconds(keyboard.pauseMs));
  EXPECT_EQ(keyboard.waitKey(), 'x');
  EXPECT_EQ(keyboard.waitKey(), 'y');
}

}  // namespace
}  // namespace zel
