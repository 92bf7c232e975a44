// The caller's line on Linux: standard input and output, a device, or an inherited descriptor,
// driven non-blocking behind the serial kit's operations.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"
#include "platform/signals.h"
#include "platform/sysop_notes.h"
#include "platform/telnet.h"
#include "platform/terminal_mode.h"

namespace dankmire {

// The descriptors the process was started with. Only one of these can be a line the BBS handed
// over: any other number names one the door opened itself (its console, its watch socket).
class StartDescriptors {
 public:
  // Descriptors above this are not looked at, and count as not open at the start.
  static constexpr int kLooked = 65536;
  // What is open now: taken first thing in main, before the program opens any of its own.
  static StartDescriptors Now();
  bool Holds(int fd) const;

 private:
  std::vector<bool> open_;
};

class LinuxLine : public SerialPort {
 public:
  // A line that takes no byte for this long counts as a caller who has gone.
  static constexpr double kDefaultStallSeconds = 30.0;
  // Output kept back before SerialSend hands it to the system by itself.
  static constexpr std::size_t kSendChunk = 4096;
  // A relay named by tcp:HOST:PORT that has not answered by then is not there.
  static constexpr double kConnectSeconds = 5.0;
  // Set to 1, it lets a tcp: line connect to a host that is not this machine.
  static constexpr const char* kAnyHostVariable = "DANKMIRE_TCP_ANY_HOST";

  // getenv_fn answers the DANKMIRE_COM<n> look-ups; tests inject their own environment.
  explicit LinuxLine(std::function<const char*(const char*)> getenv_fn = ::getenv);
  ~LinuxLine() override;
  LinuxLine(const LinuxLine&) = delete;
  LinuxLine& operator=(const LinuxLine&) = delete;

  // Called when the line takes stdin and stdout (or one of them, as a drop file's descriptor),
  // so the local console lets go of them first.
  void SetStdioClaimHook(std::function<void()> hook) { stdio_claim_hook_ = std::move(hook); }
  // Called at every SerialOpen, port 0 included, before anything is claimed: whether the port
  // is stdin and stdout. Where the local console may be depends on it.
  void SetOpenHook(std::function<void(bool on_stdio)> hook) { open_hook_ = std::move(hook); }
  // SIGHUP counts as a lost carrier once seen; after SIGTERM, output the line does not take
  // at once is dropped.
  void SetSignals(const Signals* signals) { signals_ = signals; }
  void SetStallSeconds(double seconds) { stall_seconds_ = seconds; }
  // Only these can be a descriptor the drop file or fd:N names; without them, any open one.
  void SetStartDescriptors(const StartDescriptors* start) { start_ = start; }
  void SetConnectSeconds(double seconds) { connect_seconds_ = seconds; }
  // Where the line's complaints go (a line that cannot be used, one that stalled); without a
  // report, stderr.
  void SetReport(SysopReport* report) { report_ = report; }
  bool UsesStdio() const { return open_ && uses_stdio_; }
  // The descriptor the open line reads from (also after the carrier is lost); -1 without one.
  int LineFd() const { return open_ ? in_fd_ : -1; }

  void SerialOpen(int port, int& status, int data_bits, int parity, int stop_bits, long speed,
                  int flow, int use_fossil) override;
  void SetDefaultDescriptor(int port, std::string_view handle) override;
  void SerialClose() override;
  void SerialSend(std::string_view bytes) override;
  bool SerialDataWaiting() override;
  unsigned char SerialReadChar() override;
  void SerialPurgeInput() override;
  bool SerialCarrierLost() override;
  void Flush() override;
  std::size_t OutputPending() override;
  int WaitFd() const override;
  int HangupFd() const override;
  void Polled(short in_revents, short out_revents) override;
  void ReleaseDriver() override;

 private:
  struct Settings {
    int data_bits, parity, stop_bits;
    long speed;
    int flow;
  };
  // What DANKMIRE_COM<port> names: "" and "stdio" both mean stdin and stdout.
  std::string_view LineName(int port) const;
  // Where the line's descriptors come from, and whether the line owns them.
  bool Claim(int port);
  bool ClaimStdio(const std::string& label);
  bool ClaimInherited(const std::string& label, std::string_view number);
  // The drop file's descriptor must be the caller: a terminal or a connected stream socket
  // the process was started with.
  bool ClaimHandedOver(const std::string& label, std::string_view handle);
  bool ClaimDescriptor(const std::string& label, int fd);
  bool ClaimDevice(const std::string& label, const std::string& path);
  // A relay on this machine (or, when the sysop allows it, another), connected to.
  bool ClaimRelay(const std::string& label, std::string_view spec);
  bool WasOpenAtStart(int fd) const { return start_ == nullptr || start_->Holds(fd); }
  // A handed-over descriptor that did not become the line is kept from the door's children.
  void SealUnusedHandOver();
  void Prepare(const Settings& settings);
  void ApplySerialSettings(const Settings& settings);
  void Release();
  void LoseCarrier(const char* why);
  void Complain(const std::string& text) const;

  // Reads what the descriptor has now into the receive buffer; false on a hang-up.
  bool FillReceive();
  // Whether a read may find something: always, until a wait has reported on the line.
  bool MayRead() const { return !informed_ || readable_; }
  // Bytes as read from the line to the receive buffer, through the telnet layer on a socket.
  void Received(std::string_view bytes, std::string& into);
  bool LineHungUp();
  enum class WriteWait { kReady, kStalled, kHungUp };
  WriteWait WaitWritable(double seconds_left);
  // Waits for the line to take more output; loses the carrier when it has stalled too long.
  void WaitForRoom(double last_progress);
  long WriteSome(const char* data, std::size_t size);
  std::size_t KernelOutputQueue() const;
  bool Active() const { return open_ && !closed_ && !lost_; }

  std::function<const char*(const char*)> getenv_fn_;
  std::function<void()> stdio_claim_hook_;
  std::function<void(bool)> open_hook_;
  const Signals* signals_ = nullptr;
  const StartDescriptors* start_ = nullptr;
  SysopReport* report_ = nullptr;
  double stall_seconds_ = kDefaultStallSeconds;
  double connect_seconds_ = kConnectSeconds;

  bool open_ = false;    // a port was opened; the descriptors are held
  bool closed_ = false;  // SerialClose ran in FOSSIL mode; held until ReleaseDriver
  bool lost_ = false;
  bool fossil_ = false;
  bool uses_stdio_ = false;
  bool owns_fd_ = false;
  bool is_terminal_ = false;  // the input side
  bool out_terminal_ = false;
  bool is_pty_ = false;
  bool is_socket_ = false;
  // An inherited socket is the caller's telnet connection; a pty or a serial port never is.
  bool telnet_ = false;
  bool inherited_ = false;
  TelnetCodec telnet_codec_;
  int default_port_ = 0;
  std::string default_handle_;  // as the drop file wrote it; empty: none
  bool has_modem_lines_ = false;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int saved_fd_flags_ = -1;
  std::unique_ptr<RawMode> raw_in_;
  std::unique_ptr<RawMode> raw_out_;
  std::unique_ptr<BlockingMode> in_blocking_;
  std::unique_ptr<BlockingMode> out_blocking_;  // only when the output is another descriptor

  std::string tx_;
  std::string rx_;
  std::size_t rx_pos_ = 0;
  bool informed_ = false;  // a wait has reported on the line
  bool readable_ = true;   // the last wait or read left something to read
};

}  // namespace dankmire
