// When a renderer draws the frames it is offered: at once when the last
// drawing is at least one interval old, else one interval after it. A frame
// that has to wait is not dropped: it is drawn when due, by whoever asks
// next or by a timer, so the latest frame is on screen within one interval
// even when the program then spends seconds in one step.
#pragma once

#include <chrono>
#include <optional>

namespace zel {

class FrameThrottle {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit FrameThrottle(std::chrono::milliseconds interval) : interval_(interval) {}

  // A new frame at now. True: draw it now (and call drawn()). False: it
  // waits until dueAt(); a later offer replaces it.
  bool offer(Time now);
  // When the waiting frame is to be drawn; none when no frame waits.
  std::optional<Time> dueAt() const;
  // True when a frame waits and its time has come.
  bool due(Time now) const;
  void drawn(Time now);
  // The waiting frame is no longer wanted (the screen went back to the
  // frame last drawn, or the display is away).
  void discard() { waiting_ = false; }

 private:
  std::chrono::milliseconds interval_;
  std::optional<Time> lastDrawn_;
  bool waiting_ = false;
};

}  // namespace zel
