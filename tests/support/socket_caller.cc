/*
 * Plays a caller who reaches the server over loopback TCP by telnet or rlogin. Pump moves what has
 * arrived from the socket into raw_ and, with telnet commands taken out by Decode, into data_,
 * which the waiting methods search. Decode queues its answers in replies_, and Pump sends them
 * once the chunk is decoded. PlayIntro, Stats and Quit are chains of Answer calls that share
 * from_, the place in data_ where the last prompt ended, so they must be called in the order the
 * screens appear.
 */
#include "socket_caller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/telnet.h"

namespace dankmire::e2e {
namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

using telnet::kDo;
using telnet::kIac;
using telnet::kSb;
using telnet::kSe;
using telnet::kWill;
constexpr unsigned char kTtype = telnet::kTerminalType;
constexpr unsigned char kNaws = telnet::kWindowSize;
// The door has asked once its output has been quiet this long after the prompt.
constexpr auto kQuiet = 60ms;
// A key that brought nothing in this time was typed ahead and purged: it is sent again.
constexpr auto kResend = 3s;

}  // namespace

// Binds to `from` before connecting, so callers can come from different loopback addresses, such
// as 127.0.0.2. On failure fd_ stays empty instead of an exception being thrown; Send and Pump
// then do nothing and the waits return false.
SocketCaller::SocketCaller(int port, Kind kind, const std::string& from) : kind_(kind) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd.get(), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    return;
  }
  // Set after connect, which is thus allowed to block until the connection stands.
  fcntl(fd.get(), F_SETFL, O_NONBLOCK);
  fd_ = std::move(fd);
}

SocketCaller::~SocketCaller() { Close(); }

void SocketCaller::Close() { fd_.reset(); }

// Sends an empty first field and then three fields, each ended by a zero byte: for bob, bob and
// ansi that is \0bob\0bob\0ansi\0.
void SocketCaller::Rlogin(std::string_view client_user, std::string_view server_user,
                          std::string_view terminal) {
  std::string handshake(1, '\0');
  for (const std::string_view field : {client_user, server_user, terminal}) {
    handshake.append(field);
    handshake += '\0';
  }
  Send(handshake);
}

void SocketCaller::Send(std::string_view bytes) {
  while (fd_ && !bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by default
    // end the test program.
    const ssize_t n = send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_.get(), POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

void SocketCaller::Pump() {
  char buffer[16384];
  while (fd_ && !closed_) {
    const ssize_t n = recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // End of file and hard errors both count as closed. What came before stays in data_ and can
    // still be searched.
    if (n <= 0) {
      closed_ = true;
      return;
    }
    raw_.append(buffer, static_cast<std::size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
      if (kind_ == Kind::kTelnet) {
        Decode(static_cast<unsigned char>(buffer[i]));
      } else {
        data_ += buffer[i];
      }
    }
    if (!replies_.empty()) {
      const std::string replies = std::move(replies_);
      // A moved-from string has no promised content; clearing it keeps answers from being sent
      // twice.
      replies_.clear();
      Send(replies);
    }
  }
}

void SocketCaller::Reply(unsigned char verb, unsigned char option) {
  replies_ +=
      std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Takes one byte at a time and keeps an unfinished command in command_, so a command split between
// two reads is still understood. An empty command_ means plain data.
void SocketCaller::Decode(unsigned char c) {
  if (command_.empty()) {
    if (c == kIac) {
      command_ += static_cast<char>(c);
    } else {
      data_ += static_cast<char>(c);
    }
    return;
  }
  command_ += static_cast<char>(c);
  const auto verb = static_cast<unsigned char>(command_[1]);
  if (command_.size() == 2) {
    // A doubled IAC stands for one data byte 255.
    if (verb == kIac) {
      data_ += static_cast<char>(kIac);
      // Codes below SB are complete in two bytes. SB and the WILL to DONT group above it need at
      // least an option byte, so they stay in command_.
      command_.clear();
    } else if (verb < kSb) {
      command_.clear();  // NOP and the like
    }
    return;
  }
  // At least four bytes are needed so that the IAC before SE is not mistaken for the one that
  // opened the command.
  if (verb == kSb) {
    // Up to IAC SE; the server only asks for the terminal type.
    if (command_.size() >= 4 && static_cast<unsigned char>(command_[command_.size() - 2]) == kIac &&
        c == kSe) {
      if (static_cast<unsigned char>(command_[2]) == kTtype) {
        // The zero byte after the option marks the name as an answer, not a request.
        replies_ += std::string{static_cast<char>(kIac), static_cast<char>(kSb),
                                static_cast<char>(kTtype), '\0'} +
                    terminal_type_ + std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
      }
      command_.clear();
    }
    return;
  }
  // A usual client agrees to everything asked of it.
  if (verb == kWill) Reply(kDo, c);
  if (verb == kDo) {
    Reply(kWill, c);
    if (c == kNaws) {
      // Width and height take two bytes each, high byte first: 0, 80 and 0, 25 report 80 columns
      // by 25 rows. The braces build the string byte by byte, so the zeros do not end it.
      replies_ += std::string{
          static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kNaws), 0, 80, 0, 25,
          static_cast<char>(kIac), static_cast<char>(kSe)};
    }
  }
  command_.clear();
}

// Pumps and searches before testing closed_, so text that came just before a hang-up is still
// found.
bool SocketCaller::WaitFor(std::string_view text, std::chrono::milliseconds timeout,
                           std::size_t from) {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    Pump();
    if (data_.find(text, std::min(from, data_.size())) != std::string::npos) return true;
    if (closed_ || !fd_ || Steady::now() >= deadline) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    poll(&p, 1, 20);
  }
}

// True only when the other side closed or the connection failed; after this side's own Close it
// reports whatever closed_ held.
bool SocketCaller::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  while (!closed_ && fd_) {
    Pump();
    if (closed_ || Steady::now() >= deadline) break;
    pollfd p{fd_.get(), POLLIN, 0};
    poll(&p, 1, 20);
  }
  return closed_;
}

bool SocketCaller::WaitForDoor(std::chrono::milliseconds timeout) {
  return WaitFor("\x1b", timeout);
}

// Waits for the prompt, then for quiet, then sends the key until something comes back. An empty
// prompt matches at once, and an empty key stops after the quiet.
bool SocketCaller::Answer(std::string_view prompt, std::string_view key,
                          std::chrono::milliseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  if (!WaitFor(prompt, timeout, from_)) return false;
  // Quiet after the prompt: the door is waiting for the key now.
  for (std::size_t seen = data_.size();;) {
    std::this_thread::sleep_for(kQuiet);
    Pump();
    if (data_.size() == seen) break;
    seen = data_.size();
    if (Steady::now() >= deadline) return false;
  }
  // From here on, growth of data_ counts as the response to the key. The next Answer searches from
  // the same place, so it sees that response but not the old prompt.
  from_ = data_.size();
  if (key.empty()) return true;
  while (Steady::now() < deadline) {
    Send(key);
    // With 10 seconds left and no response, the key goes out at about 0, 3, 6 and 9 seconds.
    const auto resend = std::min(deadline, Steady::now() + kResend);
    while (Steady::now() < resend) {
      pollfd p{fd_.get(), POLLIN, 0};
      poll(&p, 1, 20);
      Pump();
      // A hang-up counts as a response too, since a key may end the call.
      if (data_.size() > from_ || closed_) return true;
    }
  }
  return false;
}

bool SocketCaller::PlayIntro(std::string_view name) {
  for (int pause = 0; pause < 3; ++pause) {
    if (!Answer("Continue", " ")) return false;
  }
  // The second step waits for the typed name to be echoed before sending Enter. The last has no
  // key and leaves the caller at the menu.
  return Answer("What is your name?:", name) && Answer(name, "\r") &&
         Answer("Choose A Option:", "");
}

// Expects the menu to be on screen already, as PlayIntro leaves it, and returns there. The empty
// prompt is used because from_ already lies past the menu's own prompt.
bool SocketCaller::Stats() {
  return Answer("", "Y") && Answer("Continue", " ") && Answer("Choose A Option:", "");
}

// Starts from the menu as well, and succeeds only if the connection closes within 10 seconds of
// the last key's response.
bool SocketCaller::Quit() {
  return Answer("", "Q") && Answer("Continue", " ") && WaitClosed(std::chrono::seconds(10));
}

}  // namespace dankmire::e2e
