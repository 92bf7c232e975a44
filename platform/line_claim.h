// Claiming the caller's line: which descriptor or device a port is, as the sysop named it or the
// drop file handed it over, checked before a byte goes to it. Driving the line once claimed is
// platform/linux_line.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"
#include "platform/signals.h"
#include "platform/sysop_report.h"
#include "platform/telnet_setting.h"
#include "platform/unique_fd.h"

namespace dankmire {

// The descriptors the process was started with. Only one of these can be a line the BBS handed
// over: any other number names one the door opened itself (its console, its watch socket).
class StartDescriptors {
 public:
  // Descriptors above this are not looked at, and count as not open at the start.
  static constexpr int kLooked = 65536;
  // What is open now: taken first thing in main, before the program opens any of its own. Read
  // from /proc/self/fd, which lists what is open; Polled() where that cannot be read.
  static StartDescriptors Now();
  // What is open now found by asking every number below the soft limit of open files: the way
  // without /proc, which costs a look at each number the limit allows.
  static StartDescriptors Polled();
  bool Holds(int fd) const;

 private:
  std::vector<int> open_;  // ascending
};

// Whether a line's name stands for stdin and stdout: nothing named, or "stdio".
bool NamesStdio(std::string_view name);
// Decimal digits only (no sign, no blanks, nothing after them), few enough to fit an int: the
// only way a descriptor or a port number is written.
std::optional<int> DecimalNumber(std::string_view text);

// What the line asks of the call's places, and what it tells them as it opens and lets go.
class LinePlaces {
 public:
  // Set to 1, it lets a tcp: line connect to a host that is not this machine.
  static constexpr const char* kAnyHostVariable = "DANKMIRE_TCP_ANY_HOST";

  virtual ~LinePlaces() = default;
  // What the sysop named port's line (DANKMIRE_COM<port>): a device's path, fd:N, tcp:HOST:PORT
  // or stdio; empty when nothing.
  virtual std::string_view LineName(int port) const = 0;
  // Whether a tcp: line may connect to another host than this one.
  virtual bool AnyHostAllowed() const = 0;
  // What DANKMIRE_TELNET says a handed-over socket speaks; unset when nothing.
  virtual TelnetSetting Telnet() const { return {}; }
  // What DANKMIRE_CHARSET says the caller's terminal shows; CP437 when nothing.
  virtual CharsetSetting CharsetWanted() const { return CharsetSetting::kCp437; }
  // At every SerialOpen, port 0 included, before anything is claimed: whether the port's name
  // makes it stdin and stdout. Where the local console may be depends on it.
  virtual void LineChosen(bool /*on_stdio*/) {}
  // Just before the line takes stdin and stdout (or one of them, as a descriptor number), so
  // the local console lets go of them first.
  virtual void TakingStdio() {}
  // The descriptor the line reads from while it holds one (-1 once it lets go), and whether the
  // line is stdin and stdout.
  virtual void LineHeld(int /*fd*/, bool /*on_stdio*/) {}
};

// The descriptors a claimed line holds, and what is put back when it lets go of them: a
// handed-over descriptor gets its flags from before, one the door opened is closed.
class ClaimedLine {
 public:
  enum class From {
    kNothing,     // no line: none was claimed, or the claim failed
    kStdio,       // stdin and stdout
    kHandedOver,  // a descriptor the door was started with (fd:N, or the drop file's)
    kOpened,      // a device or a tcp: relay the door opened
  };

  ClaimedLine() = default;
  static ClaimedLine Stdio();
  static ClaimedLine HandedOver(int fd, int flags_before);
  static ClaimedLine Opened(UniqueFd fd);
  ClaimedLine(ClaimedLine&& other) noexcept;
  ClaimedLine& operator=(ClaimedLine&& other) noexcept;
  ~ClaimedLine() { LetGo(); }

  From from() const { return from_; }
  bool held() const { return from_ != From::kNothing; }
  bool on_stdio() const { return from_ == From::kStdio; }
  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }

 private:
  void LetGo();

  From from_ = From::kNothing;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int flags_before_ = -1;  // kHandedOver: the descriptor flags before the line set FD_CLOEXEC
  UniqueFd opened_;
};

// Finds the line a port is and takes it, or tells the sysop why it cannot be used.
class LineClaimer {
 public:
  // A relay named by tcp:HOST:PORT that has not answered by then is not there.
  static constexpr double kConnectSeconds = 5.0;

  // Without places no port is named; without start descriptors any open one may be handed
  // over; signals cut a connect short.
  LineClaimer(LinePlaces* places, const Signals* signals, const StartDescriptors* start,
              SysopReport& report);

  // What the port's name is, as the line's places have it.
  std::string_view LineName(int port) const;
  // The line `port` is when the sysop names none: the descriptor the drop file handed over.
  void SetDefaultDescriptor(int port, std::string_view handle);
  void SetConnectSeconds(double seconds) { connect_seconds_ = seconds; }
  // The port's line; nothing held when it cannot be used (the sysop has been told why). The
  // places are told before stdin or stdout becomes the line.
  ClaimedLine Claim(int port) const;
  // A handed-over descriptor that did not become the line is kept from the door's children.
  void SealUnusedHandOver(const ClaimedLine& line) const;

 private:
  ClaimedLine ClaimStdio(const std::string& label) const;
  ClaimedLine ClaimInherited(const std::string& label, std::string_view number) const;
  // The drop file's descriptor must be the caller: a terminal or a connected stream socket
  // the process was started with.
  ClaimedLine ClaimHandedOver(const std::string& label, std::string_view handle) const;
  ClaimedLine ClaimDescriptor(const std::string& label, int fd) const;
  ClaimedLine ClaimDevice(const std::string& label, const std::string& path) const;
  // A relay on this machine (or, when the sysop allows it, another), connected to.
  ClaimedLine ClaimRelay(const std::string& label, std::string_view address) const;
  bool WasOpenAtStart(int fd) const { return start_ == nullptr || start_->Holds(fd); }

  LinePlaces* places_;
  const Signals* signals_;
  const StartDescriptors* start_;
  SysopReport& report_;
  double connect_seconds_ = kConnectSeconds;
  int default_port_ = 0;
  std::string default_handle_;  // as the drop file wrote it; empty: none
};

}  // namespace dankmire
