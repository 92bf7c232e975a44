// The PC speaker.
#pragma once

namespace dankmire {

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(int hertz, double seconds) = 0;
};

}  // namespace dankmire
