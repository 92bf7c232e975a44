// The caller's line on Linux, once claimed (platform/line_claim.h): standard input and output, a
// device, a relay or an inherited descriptor, driven non-blocking behind the serial kit's
// operations.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/charset_detector.h"
#include "platform/line_claim.h"
#include "platform/serial_port.h"
#include "platform/signals.h"
#include "platform/sysop_notes.h"
#include "platform/sysop_report.h"
#include "platform/telnet.h"
#include "platform/terminal_mode.h"
#include "platform/utf8_codec.h"

namespace dankmire {

// What the line stands on besides its descriptors. Each may be left out: a line without
// places has no port named and tells nobody; without start descriptors any open one may be
// handed over; without signals a hang-up is only what the line itself finds; without a report
// its complaints go on stderr.
struct LineOptions {
  LinePlaces* places = nullptr;
  // SIGHUP counts as a lost carrier once seen; after SIGTERM, output the line does not take at
  // once is dropped.
  const Signals* signals = nullptr;
  // Only these can be a descriptor the drop file or fd:N names.
  const StartDescriptors* start = nullptr;
  // Where the line's complaints go (a line that cannot be used, one that stalled).
  SysopReport* report = nullptr;
};

class LinuxLine : public SerialPort {
 public:
  // A line that takes no byte for this long counts as a caller who has gone.
  static constexpr double kDefaultStallSeconds = 30.0;
  // Output kept back before SerialSend hands it to the system by itself.
  static constexpr std::size_t kSendChunk = 4096;

  explicit LinuxLine(LineOptions options = {});
  ~LinuxLine() override;
  LinuxLine(const LinuxLine&) = delete;
  LinuxLine& operator=(const LinuxLine&) = delete;

  void SetStallSeconds(double seconds) { stall_seconds_ = seconds; }
  void SetConnectSeconds(double seconds) { claimer_.SetConnectSeconds(seconds); }
  bool UsesStdio() const { return claim_.on_stdio(); }
  // The descriptor the open line reads from (also after the carrier is lost); -1 without one.
  int LineFd() const { return claim_.in_fd(); }
  // The character set of the last line opened, for the call's log: empty for CP437 as always,
  // "utf-8" as set, or "auto: " and what the detection chose and how. Kept after the close.
  const std::string& CharsetNote() const { return charset_note_; }

  void SerialOpen(int port, int& status, int data_bits, int parity, int stop_bits, long speed,
                  int flow, int use_fossil) override;
  void SetDefaultDescriptor(int port, std::string_view handle) override;
  void SerialClose() override;
  void SerialSend(std::string_view bytes) override;
  bool SerialDataWaiting() override;
  unsigned char SerialReadChar() override;
  std::size_t SerialReadWaiting(char* into, std::size_t max) override;
  void SerialPurgeInput() override;
  bool SerialCarrierLost() override;
  bool SerialCarrierKnownLost() override;
  void Flush() override;
  std::size_t OutputPending() override;
  int WaitFd() const override;
  int HangupFd() const override;
  void Polled(short in_revents, short out_revents) override;
  double SecondsUntilReady() override;
  void ReleaseDriver() override;

 private:
  struct Settings {
    int data_bits, parity, stop_bits;
    long speed;
    int flow;
  };
  enum class State {
    kShut,      // no port open
    kOpen,      // a port was opened (the line may be lost, or never claimed)
    kDraining,  // SerialClose ran in FOSSIL mode; the line is held until ReleaseDriver
  };
  // What one side of the line is, which says what it can be asked.
  enum class Device { kOther, kTerminal, kPty, kSocket };
  // What is known of unread input: nothing until a wait has reported on the line, then
  // whether the last wait or read left something to read.
  enum class Input { kNotPolled, kReadable, kDrained };

  static Device DeviceOf(int fd);
  static bool IsTerminal(Device device) {
    return device == Device::kTerminal || device == Device::kPty;
  }
  int in_fd() const { return claim_.in_fd(); }
  int out_fd() const { return claim_.out_fd(); }
  void Prepare(const Settings& settings);
  // DANKMIRE_TELNET: what the program that accepted the socket says it speaks.
  void TakeTelnetSetting();
  void ApplySerialSettings(const Settings& settings);
  // DANKMIRE_CHARSET, through the line's places.
  void TakeCharsetSetting();
  // The detection's questions and the probe's erasure sent; its choice taken once it is made.
  void SendDetectorOutput();
  // The caller's data while the detection goes on, with the telnet layer's answers to it;
  // false when the detection turns out to be over, and the data is the call's.
  bool Detect(std::string_view data);
  void Release();
  void LoseCarrier(const char* why);

  // Reads what the descriptor has now into the receive buffer; false on a hang-up.
  bool FillReceive();
  // Whether a read may find something: always, until a wait has reported on the line.
  bool MayRead() const { return input_ != Input::kDrained; }
  // What a read found of what is left, once a wait has reported on the line.
  void ReadLeft(bool more);
  // An inherited socket is the caller's telnet connection; a pty or a serial port never is.
  bool Telnet() const {
    return claim_.from() == ClaimedLine::From::kHandedOver && out_ == Device::kSocket &&
           !plain_socket_;
  }
  // Bytes as read from the line to the receive buffer, through the telnet layer on a socket.
  void Received(std::string_view bytes, std::string& into);
  bool LineHungUp();
  enum class WriteWait { kReady, kStalled, kHungUp };
  WriteWait WaitWritable(double seconds_left);
  // Waits for the line to take more output; loses the carrier when it has stalled too long.
  void WaitForRoom(double last_progress);
  long WriteSome(const char* data, std::size_t size);
  std::size_t KernelOutputQueue() const;
  bool Active() const { return state_ == State::kOpen && !lost_; }

  StderrReport stderr_report_;  // the report of a line given none
  SysopReport& report_;
  LinePlaces* places_;
  const Signals* signals_;
  LineClaimer claimer_;
  double stall_seconds_ = kDefaultStallSeconds;

  State state_ = State::kShut;
  bool lost_ = false;
  bool fossil_ = false;
  ClaimedLine claim_;
  Device in_ = Device::kOther;
  Device out_ = Device::kOther;
  bool has_modem_lines_ = false;
  // The output is a descriptor of its own, not the input's terminal again: its hang-up is
  // looked for too.
  bool out_apart_ = false;
  // DANKMIRE_TELNET=off: whoever accepted the socket says it carries plain bytes.
  bool plain_socket_ = false;
  TelnetCodec telnet_codec_;
  // What the caller's terminal shows. In UTF-8, text goes out as the UTF-8 of its CP437 glyphs
  // and comes in decoded to CP437, before the telnet layer's escaping and after its decoding.
  Charset charset_ = Charset::kCp437;
  // DANKMIRE_CHARSET=auto: the detection, and after it the filter of its late answers.
  std::optional<CharsetDetector> detector_;
  bool charset_chosen_ = false;  // the detection's choice is taken
  Utf8Decoder utf8_decoder_;
  std::string charset_note_;
  // The door's bytes since the last flush, before translation: a UTF-8 screen is flushed where
  // its CP437 one would be, so it takes as many writes.
  std::size_t given_ = 0;
  std::string telnet_data_;  // what one read gave, out of the telnet layer
  std::string filtered_;     // and without the probe's late answers
  std::unique_ptr<RawMode> raw_in_;
  std::unique_ptr<RawMode> raw_out_;
  std::unique_ptr<BlockingMode> in_blocking_;
  std::unique_ptr<BlockingMode> out_blocking_;  // only when the output is another descriptor

  std::string tx_;
  std::string rx_;
  std::size_t rx_pos_ = 0;
  Input input_ = Input::kNotPolled;
};

}  // namespace dankmire
