/*
 * Decides, per offered frame, whether to draw it now or hold it until one interval after the last
 * drawing.
 */
#include "common/frame_throttle.h"

namespace zel {

bool FrameThrottle::offer(Time now) {
  // For example, with a 100 ms interval and the last drawing at 0, an offer at 60 waits until 100.
  if (!lastDrawn_ || now - *lastDrawn_ >= interval_) return true;
  waiting_ = true;
  return false;
}

std::optional<FrameThrottle::Time> FrameThrottle::dueAt() const {
  if (!waiting_ || !lastDrawn_) return std::nullopt;
  return *lastDrawn_ + interval_;
}

bool FrameThrottle::due(Time now) const {
  const std::optional<Time> at = dueAt();
  return at && now >= *at;
}

void FrameThrottle::drawn(Time now) {
  lastDrawn_ = now;
  waiting_ = false;
}

}  // namespace zel
