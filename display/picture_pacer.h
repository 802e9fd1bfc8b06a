// When the picture is drawn: when the engine has published a frame not yet drawn, the
// window can be seen, and at least kMinPictureInterval has passed since the last picture
// (at most 60 a second). A timer asks (display/controls_glut.cpp); nothing is drawn while
// the window is hidden, and the sound never waits for any of it. Plain state, any clock.
#pragma once

#include <chrono>
#include <cstdint>

class PicturePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kMinPictureInterval{16667};
  // How often the timer looks; while the window is hidden, seldom: nothing is drawn then.
  static constexpr int kTimerMilliseconds = 4;
  static constexpr int kHiddenTimerMilliseconds = 100;

  // The window was shown (true) or hidden, minimised, moved to another desktop (false).
  void setVisible(bool visible) { visible_ = visible; }
  bool visible() const { return visible_; }

  // Whether to ask for a picture now, with `newest` the newest frame published (-1: none)
  // and `generation` the ring's (a new ring: its frames are new). When true, the picture
  // counts as asked for at `now`.
  bool due(std::int64_t newest, std::uint32_t generation, Clock::time_point now);

  // When the timer should look again, in milliseconds: when a new frame waits only for the
  // interval to pass, the rest of it (rounded up); hidden, kHiddenTimerMilliseconds; else
  // kTimerMilliseconds.
  int nextLookMilliseconds(std::int64_t newest, std::uint32_t generation, Clock::time_point now) const;

 private:
  bool visible_ = true;
  bool askedBefore_ = false;
  std::int64_t asked_ = -1;
  std::uint32_t generation_ = 0;
  Clock::time_point askedAt_{};
};
