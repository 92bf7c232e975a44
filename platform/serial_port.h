// The caller's line, as the door layer sees it: the seven operations of a FOSSIL serial kit,
// plus what a buffered Linux line needs (flush before a wait, a descriptor to wait on).
#pragma once

#include <cstddef>
#include <string_view>

namespace dankmire {

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // port 0 opens nothing: sending then does nothing, nothing is ever waiting and the carrier
  // is never lost. parity 0 none, 1 odd, 2 even; speed 0 keeps the line's speed; flow 1
  // XON/XOFF, 2 RTS/CTS, 3 both, other values none.
  virtual void SerialOpen(int port, int& status, int data_bits, int parity, int stop_bits,
                          long speed, int flow, int use_fossil) = 0;
  // The line `port` is when nothing else names one: the descriptor the BBS handed over, as the
  // drop file writes it (decimal digits; empty: the usual default). Any other text names no
  // descriptor, and the line is then lost at the open. Takes effect at the next SerialOpen.
  virtual void SetDefaultDescriptor(int port, std::string_view handle) = 0;
  virtual void SerialClose() = 0;
  // Keeps the bytes in order; drops them once the carrier is found lost.
  virtual void SerialSend(std::string_view bytes) = 0;
  virtual bool SerialDataWaiting() = 0;
  virtual unsigned char SerialReadChar() = 0;
  // Takes up to `max` received bytes into `into` at once: those SerialDataWaiting finds, which
  // on a real line are what one read gave. 0 when none are waiting.
  virtual std::size_t SerialReadWaiting(char* into, std::size_t max) {
    std::size_t n = 0;
    while (n < max && SerialDataWaiting()) into[n++] = static_cast<char>(SerialReadChar());
    return n;
  }
  virtual void SerialPurgeInput() = 0;
  virtual bool SerialCarrierLost() = 0;
  // Whether the carrier is already known to be lost, by a write that failed, a SIGHUP or what a
  // wait found, without looking at the line again: what the door asks between the writes of a
  // screen, where another look could find nothing the next flush would not.
  virtual bool SerialCarrierKnownLost() { return SerialCarrierLost(); }

  // Hands everything sent so far to the system. The door calls it before every wait.
  virtual void Flush() = 0;
  // Bytes not yet taken by the line (the FOSSIL output queue).
  virtual std::size_t OutputPending() = 0;
  // Descriptor that becomes readable on input or hang-up; -1 when there is none.
  virtual int WaitFd() const = 0;
  // A separate output descriptor whose hang-up is the caller's too; -1 when there is none.
  virtual int HangupFd() const { return -1; }
  // What the door's wait found on WaitFd and HangupFd (their revents, 0 for one not waited
  // on). Once told, a line reads only when a wait or a full read says there is more, and its
  // carrier check goes by what the waits and the reads found instead of looking again.
  virtual void Polled(short /*in_revents*/, short /*out_revents*/) {}
  // Seconds until the line is ready for the door's first bytes, after SerialOpen: it may first
  // ask the caller's terminal which character set it shows. 0 once ready; never long. Meanwhile
  // the door waits for input as ever, and reads the line, which takes the answers itself.
  virtual double SecondsUntilReady() { return 0; }
  // The FOSSIL driver's deinitialise, after SerialClose in FOSSIL mode: lets go of whatever
  // the close kept to let the output queue drain.
  virtual void ReleaseDriver() = 0;
};

}  // namespace dankmire
