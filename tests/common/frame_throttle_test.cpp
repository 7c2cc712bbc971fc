#include "common/frame_throttle.h"

#include <gtest/gtest.h>

#include "common/clock.h"

namespace zel {
namespace {

using std::chrono::milliseconds;

class FrameThrottleTest : public ::testing::Test {
 protected:
  FixedClock clock{LocalDateTime{}};
  FrameThrottle throttle{milliseconds(33)};

  // Offers a frame now and draws it when the throttle says so.
  bool offerAndDraw() {
    if (!throttle.offer(clock.monotonicNow())) return false;
    throttle.drawn(clock.monotonicNow());
    return true;
  }
};

TEST_F(FrameThrottleTest, FirstFrameAndFramesAfterTheIntervalAreDrawnAtOnce) {
  EXPECT_TRUE(offerAndDraw());
  EXPECT_FALSE(throttle.dueAt());
  clock.sleepFor(milliseconds(33));
  EXPECT_TRUE(offerAndDraw());
  clock.sleepFor(milliseconds(500));
  EXPECT_TRUE(offerAndDraw());
}

// The frame before a long step: offered 5 ms after the last drawing and
// followed by nothing for seconds. It is held, not dropped, and due 28 ms
// later, well within 50 ms of being offered.
TEST_F(FrameThrottleTest, HeldFrameFollowedByALongStepIsDueWithinFiftyMilliseconds) {
  ASSERT_TRUE(offerAndDraw());
  const FrameThrottle::Time drawnAt = clock.monotonicNow();
  clock.sleepFor(milliseconds(5));
  const FrameThrottle::Time offeredAt = clock.monotonicNow();
  EXPECT_FALSE(offerAndDraw());
  ASSERT_TRUE(throttle.dueAt());
  EXPECT_EQ(*throttle.dueAt(), drawnAt + milliseconds(33));
  EXPECT_LE(*throttle.dueAt() - offeredAt, milliseconds(50));
  clock.sleepFor(milliseconds(27));
  EXPECT_FALSE(throttle.due(clock.monotonicNow()));
  clock.sleepFor(milliseconds(1));
  EXPECT_TRUE(throttle.due(clock.monotonicNow()));
  // Seconds later it is still owed, until it is drawn.
  clock.sleepFor(milliseconds(3000));
  EXPECT_TRUE(throttle.due(clock.monotonicNow()));
  throttle.drawn(clock.monotonicNow());
  EXPECT_FALSE(throttle.dueAt());
  EXPECT_FALSE(throttle.due(clock.monotonicNow()));
}

// A burst of frames costs one drawing per interval, and the last frame of
// the burst is the one still owed at its end.
TEST_F(FrameThrottleTest, BurstDrawsOncePerIntervalAndOwesItsLastFrame) {
  int drawings = 0;
  for (int i = 0; i <= 100; ++i) {
    if (offerAndDraw()) ++drawings;
    if (throttle.due(clock.monotonicNow())) {
      throttle.drawn(clock.monotonicNow());
      ++drawings;
    }
    clock.sleepFor(milliseconds(1));
  }
  // Frames at 0, 1, ..., 100 ms: drawn at 0, 33, 66 and 99 ms; the one at
  // 100 ms is owed.
  EXPECT_EQ(drawings, 4);
  EXPECT_TRUE(throttle.dueAt());
}

TEST_F(FrameThrottleTest, DiscardedFrameIsNoLongerOwed) {
  ASSERT_TRUE(offerAndDraw());
  clock.sleepFor(milliseconds(1));
  EXPECT_FALSE(offerAndDraw());
  throttle.discard();
  clock.sleepFor(milliseconds(100));
  EXPECT_FALSE(throttle.due(clock.monotonicNow()));
  EXPECT_TRUE(offerAndDraw());
}

}  // namespace
}  // namespace zel
