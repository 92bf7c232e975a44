#include "platform/linux_line.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/system_clock.h"
#include "platform/utf8_codec.h"

namespace dankmire {
namespace {

// Unread input kept at most; beyond it the kernel holds the rest until the door reads.
constexpr std::size_t kReceiveCap = 64 * 1024;
// A purge drops what is ready now, not an endless flood.
constexpr std::size_t kPurgeLimit = 1024 * 1024;
constexpr std::size_t kReadChunk = 4096;
// A FOSSIL driver that is present answers its initialisation with this word.
constexpr int kFossilSignature = 0x1954;

struct SpeedCode {
  long bps;
  speed_t code;
};
constexpr std::array kSpeeds = {
    SpeedCode{300, B300},       SpeedCode{600, B600},       SpeedCode{1200, B1200},
    SpeedCode{1800, B1800},     SpeedCode{2400, B2400},     SpeedCode{4800, B4800},
    SpeedCode{9600, B9600},     SpeedCode{19200, B19200},   SpeedCode{38400, B38400},
    SpeedCode{57600, B57600},   SpeedCode{115200, B115200}, SpeedCode{230400, B230400},
    SpeedCode{460800, B460800}, SpeedCode{921600, B921600},
};

struct DataBitsCode {
  int bits;
  tcflag_t size;
};
constexpr std::array kDataBits = {DataBitsCode{5, CS5}, DataBitsCode{6, CS6}, DataBitsCode{7, CS7},
                                  DataBitsCode{8, CS8}};

// Flow class of the drop file -> the termios flags that give it.
struct FlowFlags {
  int flow;
  tcflag_t iflag, cflag;
};
constexpr std::array kFlows = {FlowFlags{1, IXON | IXOFF, 0}, FlowFlags{2, 0, CRTSCTS},
                               FlowFlags{3, IXON | IXOFF, CRTSCTS}};

// Pty masters and slaves, Unix98 and the old BSD kind: no modem lines, no line settings.
bool IsPty(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m == 2 || m == 3 || (m >= 128 && m <= 143);
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

bool HangUpError(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

CharsetDetector::Time DetectorNow() {
  return std::chrono::duration_cast<CharsetDetector::Time>(
      std::chrono::duration<double>(MonotonicSeconds()));
}

}  // namespace

LinuxLine::LinuxLine(LineOptions options)
    : report_(options.report != nullptr ? *options.report : stderr_report_),
      places_(options.places),
      signals_(options.signals),
      claimer_(options.places, options.signals, options.start, report_) {}

LinuxLine::~LinuxLine() {
  SerialClose();
  Release();
}

void LinuxLine::SerialOpen(int port, int& status, int data_bits, int parity, int stop_bits,
                           long speed, int flow, int use_fossil) {
  SerialClose();
  Release();
  charset_note_.clear();
  if (places_ != nullptr) places_->LineChosen(port > 0 && NamesStdio(claimer_.LineName(port)));
  if (port > 0) {
    fossil_ = use_fossil != 0;
    if (fossil_) status = kFossilSignature;
    state_ = State::kOpen;
    claim_ = claimer_.Claim(port);
    if (claim_.held()) {
      if (places_ != nullptr) places_->LineHeld(claim_.in_fd(), claim_.on_stdio());
      Prepare(Settings{data_bits, parity, stop_bits, speed, flow});
    } else {
      lost_ = true;
    }
  }
  claimer_.SealUnusedHandOver(claim_);
}

void LinuxLine::SetDefaultDescriptor(int port, std::string_view handle) {
  claimer_.SetDefaultDescriptor(port, handle);
}

LinuxLine::Device LinuxLine::DeviceOf(int fd) {
  if (isatty(fd) == 1) return IsPty(fd) ? Device::kPty : Device::kTerminal;
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? Device::kSocket : Device::kOther;
}

void LinuxLine::Prepare(const Settings& settings) {
  // stdin and stdout may be shared with the BBS: their flags are put back at the release.
  in_blocking_ = std::make_unique<BlockingMode>(in_fd(), Blocking::kNonBlocking);
  if (out_fd() != in_fd()) {
    out_blocking_ = std::make_unique<BlockingMode>(out_fd(), Blocking::kNonBlocking);
  }

  in_ = DeviceOf(in_fd());
  out_ = out_fd() == in_fd() ? in_ : DeviceOf(out_fd());
  if (Telnet()) TakeTelnetSetting();
  if (IsTerminal(in_)) raw_in_ = std::make_unique<RawMode>(in_fd(), RawKind::kLine);
  // Output on the terminal the line reads from hangs up with it: only another one is watched.
  out_apart_ = out_fd() != in_fd() && !(IsTerminal(in_) && SameTerminal(in_fd(), out_fd()));
  if (IsTerminal(out_) && out_apart_)
    raw_out_ = std::make_unique<RawMode>(out_fd(), RawKind::kLine);
  int bits = 0;
  has_modem_lines_ = in_ == Device::kTerminal && ioctl(in_fd(), TIOCMGET, &bits) == 0;
  // Only a serial port the sysop named gets the drop file's settings; everything else stays
  // 8-bit clean, as the raw mode left it.
  if (claim_.from() == ClaimedLine::From::kOpened && in_ == Device::kTerminal) {
    ApplySerialSettings(settings);
  }
  TakeCharsetSetting();
}

void LinuxLine::TakeCharsetSetting() {
  switch (places_ != nullptr ? places_->CharsetWanted() : CharsetSetting::kCp437) {
    case CharsetSetting::kCp437:
      break;
    case CharsetSetting::kUtf8:
      charset_ = Charset::kUtf8;
      charset_note_ = CharsetName(charset_);
      break;
    case CharsetSetting::kAuto:
      // Asked before the door sends anything: a telnet client for its terminal type, else
      // the terminal where its cursor is.
      charset_note_ = "auto";
      detector_.emplace(Telnet(), DetectorNow());
      SendDetectorOutput();
      break;
    case CharsetSetting::kBad:
      report_.Note(std::string(kCharsetVariable) +
                   " is neither \"cp437\", \"utf-8\" nor \"auto\"; the line sends CP437");
      break;
  }
}

void LinuxLine::SendDetectorOutput() {
  if (detector_->TakeTerminalTypeAsk()) telnet_codec_.AskTerminalType(tx_);
  // The probe is sent as it is: it is UTF-8 already, and holds no 255 to escape.
  tx_ += detector_->TakeOutput();
  if (detector_->Done() && !charset_chosen_) {
    charset_chosen_ = true;
    charset_ = detector_->charset();
    charset_note_ += ": " + std::string(CharsetName(charset_)) + " " + detector_->How();
  }
  if (!tx_.empty()) Flush();
}

bool LinuxLine::Detect(std::string_view data) {
  const CharsetDetector::Time now = DetectorNow();
  // A bound passed is acted on here too, whoever asks the line when it is ready; what comes
  // after it is the call's.
  detector_->Expire(now);
  if (detector_->Done()) {
    SendDetectorOutput();
    return false;
  }
  if (const std::optional<std::string> name = telnet_codec_.TakeTerminalType()) {
    detector_->TerminalType(*name, now);
  }
  if (telnet_codec_.TerminalTypeRefused()) detector_->TerminalTypeRefused(now);
  // Nothing of it is kept: no prompt has been shown.
  detector_->Received(data);
  SendDetectorOutput();
  return true;
}

double LinuxLine::SecondsUntilReady() {
  // A line lost meanwhile is ready: the door finds the caller gone.
  if (!detector_ || detector_->Done() || !Active()) return 0;
  const CharsetDetector::Time now = DetectorNow();
  detector_->Expire(now);
  SendDetectorOutput();
  const std::optional<CharsetDetector::Time> deadline = detector_->Deadline();
  if (!deadline) return 0;
  // At least a millisecond, so a wait never spins on a deadline a hair away.
  return std::max(1e-3, std::chrono::duration<double>(*deadline - now).count());
}

void LinuxLine::TakeTelnetSetting() {
  const TelnetSetting setting = places_ != nullptr ? places_->Telnet() : TelnetSetting{};
  if (setting.kind == TelnetSetting::kOff) plain_socket_ = true;  // an rlogin caller
  if (setting.kind == TelnetSetting::kAgreed) telnet_codec_ = TelnetCodec(setting.agreed);
  if (setting.kind == TelnetSetting::kBad) {
    report_.Note(std::string(kTelnetVariable) +
                 " is neither \"off\" nor \"will:N,... do:N,...\"; "
                 "the socket speaks telnet as a BBS leaves it");
  }
}

void LinuxLine::ApplySerialSettings(const Settings& settings) {
  termios t{};
  if (tcgetattr(in_fd(), &t) != 0) return;
  tcflag_t size = CS8;
  for (const auto& d : kDataBits) {
    if (d.bits == settings.data_bits) size = d.size;
  }
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= size | CREAD | HUPCL;
  if (settings.parity == 1) t.c_cflag |= PARENB | PARODD;
  if (settings.parity == 2) t.c_cflag |= PARENB;
  if (settings.stop_bits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(IXON | IXOFF);
  for (const auto& f : kFlows) {
    if (f.flow == settings.flow) {
      t.c_iflag |= f.iflag;
      t.c_cflag |= f.cflag;
    }
  }
  // Speeds the system does not know keep the line's speed, as 0 does.
  for (const auto& s : kSpeeds) {
    if (s.bps == settings.speed) {
      cfsetispeed(&t, s.code);
      cfsetospeed(&t, s.code);
    }
  }
  tcsetattr(in_fd(), TCSANOW, &t);
}

void LinuxLine::Release() {
  if (state_ == State::kShut) return;
  raw_out_.reset();
  raw_in_.reset();
  out_blocking_.reset();
  in_blocking_.reset();
  if (claim_.held() && places_ != nullptr) places_->LineHeld(-1, false);
  claim_ = ClaimedLine();
  state_ = State::kShut;
  lost_ = fossil_ = has_modem_lines_ = out_apart_ = false;
  in_ = out_ = Device::kOther;
  telnet_codec_ = TelnetCodec();
  plain_socket_ = false;
  charset_ = Charset::kCp437;
  detector_.reset();
  charset_chosen_ = false;
  utf8_decoder_.Reset();
  given_ = 0;
  tx_.clear();
  rx_.clear();
  rx_pos_ = 0;
  ReadLeft(true);  // nothing is known of the next line yet
}

void LinuxLine::ReadLeft(bool more) {
  if (input_ != Input::kNotPolled) input_ = more ? Input::kReadable : Input::kDrained;
}

void LinuxLine::LoseCarrier(const char* why) {
  if (!lost_ && why != nullptr) report_.Note(why);
  lost_ = true;
  tx_.clear();
}

void LinuxLine::SerialClose() {
  if (state_ != State::kOpen) return;
  Flush();
  // A FOSSIL driver keeps draining its queue after the close; the descriptor stays until
  // ReleaseDriver so that queue can still be measured.
  if (fossil_) {
    state_ = State::kDraining;
  } else {
    Release();
  }
}

void LinuxLine::ReleaseDriver() {
  if (state_ == State::kDraining) Release();
}

void LinuxLine::SerialSend(std::string_view bytes) {
  if (!Active()) return;
  // Translated and escaped into the same buffer, so a screen still goes out in one or two
  // writes.
  if (charset_ == Charset::kUtf8) {
    // UTF-8 holds no byte 255, so it needs no telnet escaping: a CP437 255 is C2 A0.
    AppendCp437AsUtf8(bytes, tx_);
    given_ += bytes.size();
    if (given_ >= kSendChunk) Flush();
    return;
  }
  if (Telnet()) {
    TelnetCodec::Encode(bytes, tx_);
  } else {
    tx_.append(bytes);
  }
  if (tx_.size() >= kSendChunk) Flush();
}

long LinuxLine::WriteSome(const char* data, std::size_t size) {
  // A socket whose peer has gone must give EPIPE, not a signal, even where SIGPIPE is not
  // ignored.
  if (out_ == Device::kSocket) return send(out_fd(), data, size, MSG_NOSIGNAL);
  return write(out_fd(), data, size);
}

LinuxLine::WriteWait LinuxLine::WaitWritable(double seconds_left) {
  pollfd p{out_fd(), POLLOUT, 0};
  const int r = poll(&p, 1, MillisecondsUpTo(seconds_left));
  if (r < 0) return WriteWait::kReady;  // a signal: look again
  if (r == 0) return WriteWait::kStalled;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return WriteWait::kHungUp;
  return WriteWait::kReady;
}

void LinuxLine::Flush() {
  given_ = 0;
  if (!Active()) {
    tx_.clear();
    return;
  }
  std::size_t done = 0;
  // When output last went out; read only once the line has to be waited for, which is as good
  // as at the write that went before it.
  double last_progress = -1;
  while (done < tx_.size() && !lost_) {
    const long n = WriteSome(tx_.data() + done, tx_.size() - done);
    const int error = n < 0 ? errno : 0;
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      last_progress = -1;
    } else if ((n < 0 && HangUpError(error)) || (signals_ != nullptr && signals_->HangupSeen())) {
      LoseCarrier(nullptr);
    } else if (signals_ != nullptr && signals_->TerminateSeen()) {
      // The call is being ended: waiting for a line that takes nothing would keep the node
      // (and the sysop's terminal, raw) until the stall limit, past the BBS's SIGKILL.
      break;
    } else if (error != EINTR) {
      if (last_progress < 0) last_progress = MonotonicSeconds();
      WaitForRoom(last_progress);
    }
  }
  tx_.clear();
}

void LinuxLine::WaitForRoom(double last_progress) {
  const double left = stall_seconds_ - (MonotonicSeconds() - last_progress);
  // A second at a time, so a signal that came just before the wait is still acted on soon.
  const WriteWait wait = left > 0 ? WaitWritable(std::min(left, 1.0)) : WriteWait::kStalled;
  if (wait == WriteWait::kStalled && left <= 1.0) {
    char why[96];
    std::snprintf(why, sizeof why,
                  "the line took no output for %g seconds; treating the caller as gone",
                  stall_seconds_);
    LoseCarrier(why);
  } else if (wait == WriteWait::kHungUp) {
    LoseCarrier(nullptr);
  }
}

bool LinuxLine::FillReceive() {
  if (rx_pos_ == rx_.size()) {
    rx_.clear();
    rx_pos_ = 0;
  }
  if (rx_.size() - rx_pos_ >= kReceiveCap) return true;
  char buffer[kReadChunk];
  const ssize_t n = read(in_fd(), buffer, sizeof buffer);
  // A short read took all there was; a full one may have left more.
  ReadLeft(n == static_cast<ssize_t>(sizeof buffer));
  if (n > 0) {
    Received(std::string_view(buffer, static_cast<std::size_t>(n)), rx_);
    return true;
  }
  return n < 0 && !HangUpError(errno);
}

void LinuxLine::Received(std::string_view bytes, std::string& into) {
  // A CP437 line takes the bytes as they come, as it always has.
  const bool as_they_come = charset_ == Charset::kCp437 && !detector_;
  std::string_view data = bytes;
  if (Telnet()) {
    std::string reply;
    telnet_data_.clear();
    telnet_codec_.Decode(bytes, as_they_come ? into : telnet_data_, reply);
    // Answers go out with the next flush, which comes before the door's next wait.
    if (!reply.empty() && Active()) tx_ += reply;
    if (as_they_come) return;
    data = telnet_data_;
  } else if (as_they_come) {
    into.append(bytes);
    return;
  }
  if (detector_ && !detector_->Done() && Detect(data)) return;
  if (detector_ && detector_->LateAnswers() > 0) {
    filtered_.clear();
    detector_->Filter(data, filtered_);
    data = filtered_;
  }
  if (charset_ == Charset::kUtf8) {
    utf8_decoder_.Decode(data, into);
  } else {
    into.append(data);
  }
}

bool LinuxLine::SerialDataWaiting() {
  if (state_ != State::kOpen) return false;
  if (rx_pos_ < rx_.size()) return true;
  if (!lost_ && MayRead() && !FillReceive()) LoseCarrier(nullptr);
  return rx_pos_ < rx_.size();
}

unsigned char LinuxLine::SerialReadChar() {
  if (!SerialDataWaiting()) return 0;
  return static_cast<unsigned char>(rx_[rx_pos_++]);
}

std::size_t LinuxLine::SerialReadWaiting(char* into, std::size_t max) {
  if (!SerialDataWaiting()) return 0;
  const std::size_t n = std::min(max, rx_.size() - rx_pos_);
  rx_.copy(into, n, rx_pos_);
  rx_pos_ += n;
  return n;
}

void LinuxLine::SerialPurgeInput() {
  rx_.clear();
  rx_pos_ = 0;
  if (!Active()) return;
  if (IsTerminal(in_)) {
    tcflush(in_fd(), TCIFLUSH);
    ReadLeft(false);
    utf8_decoder_.Reset();
    return;
  }
  char buffer[kReadChunk];
  std::string dropped_data;
  for (std::size_t dropped = 0; dropped < kPurgeLimit;) {
    const ssize_t n = read(in_fd(), buffer, sizeof buffer);
    if (n > 0) {
      dropped += static_cast<std::size_t>(n);
      // Through the telnet layer all the same, so a command cut by the purge stays whole.
      Received(std::string_view(buffer, static_cast<std::size_t>(n)), dropped_data);
      dropped_data.clear();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || HangUpError(errno)) LoseCarrier(nullptr);
    break;
  }
  ReadLeft(false);
  // A character cut by the purge is not glued to what the caller types next.
  utf8_decoder_.Reset();
}

bool LinuxLine::LineHungUp() {
  // Each round reads what has arrived, so a readable line is told apart from a closed one.
  constexpr int kRounds = 32;
  for (int round = 0; round < kRounds; ++round) {
    std::array<pollfd, 2> fds{pollfd{in_fd(), POLLIN, 0}, pollfd{out_fd(), 0, 0}};
    const nfds_t count = out_apart_ ? 2 : 1;
    if (poll(fds.data(), count, 0) < 0) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents & (POLLERR | POLLNVAL)) return true;
    }
    if (fds[0].revents & POLLIN) {
      const std::size_t before = rx_.size() - rx_pos_;
      if (!FillReceive()) return true;
      if (rx_.size() - rx_pos_ > before) continue;
    }
    return ((fds[0].revents | fds[1].revents) & POLLHUP) != 0;
  }
  return false;
}

bool LinuxLine::SerialCarrierLost() {
  if (state_ != State::kOpen) return false;
  if (SerialCarrierKnownLost()) return true;
  // Once the door's wait reports on the line, a hang-up is what the waits and reads found.
  const bool polled = input_ != Input::kNotPolled;
  if (!polled && LineHungUp()) {
    LoseCarrier(nullptr);
    return true;
  }
  int bits = 0;
  if (has_modem_lines_ && ioctl(in_fd(), TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0) {
    LoseCarrier(nullptr);
  }
  return lost_;
}

bool LinuxLine::SerialCarrierKnownLost() {
  if (state_ != State::kOpen) return false;
  if (!lost_ && signals_ != nullptr && signals_->HangupSeen()) LoseCarrier(nullptr);
  return lost_;
}

std::size_t LinuxLine::KernelOutputQueue() const {
  int queued = 0;
  if (IsTerminal(out_)) {
    if (ioctl(out_fd(), TIOCOUTQ, &queued) != 0) queued = 0;
  } else if (out_ == Device::kSocket) {
    if (ioctl(out_fd(), SIOCOUTQ, &queued) != 0) queued = 0;
  }
  return queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

std::size_t LinuxLine::OutputPending() {
  if (state_ == State::kShut || lost_ || out_fd() < 0) return 0;
  return tx_.size() + KernelOutputQueue();
}

int LinuxLine::WaitFd() const {
  // A line already lost has nothing more to tell; polling it would only spin.
  return Active() ? in_fd() : -1;
}

int LinuxLine::HangupFd() const { return Active() && out_apart_ ? out_fd() : -1; }

void LinuxLine::Polled(short in_revents, short out_revents) {
  input_ = (in_revents & POLLIN) != 0 ? Input::kReadable : Input::kDrained;
  if (!Active()) return;
  // A hang-up or an error on either side is the caller gone, input still waiting or not.
  if (((in_revents | out_revents) & (POLLHUP | POLLERR | POLLNVAL)) != 0) LoseCarrier(nullptr);
}

}  // namespace dankmire
