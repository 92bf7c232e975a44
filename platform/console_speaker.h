// The real speaker: the local terminal's bell.
#pragma once

#include "platform/console.h"
#include "platform/speaker.h"

namespace dankmire {

// The PC speaker's tone is the local terminal's bell; the door never waits for it.
class ConsoleSpeaker : public Speaker {
 public:
  explicit ConsoleSpeaker(Console& console) : console_(console) {}
  void Tone(int, double) override { console_.Bell(); }

 private:
  Console& console_;
};

}  // namespace dankmire
