// A caller of dankmire-server over loopback: a telnet client that agrees to what the server
// asks, an rlogin client, or a bare connection, with the few steps a test plays through the
// game. No GoogleTest here: every step says whether it worked.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace dankmire::e2e {

class SocketCaller {
 public:
  enum class Kind {
    kTelnet,  // answers the server's requests, sends its terminal type and window size
    kRlogin,  // sends nothing until Rlogin() gives the handshake
    kRaw,     // bytes as they come, both ways
  };

  // Connects to 127.0.0.1:port from `from`, another loopback address when a test needs
  // callers from several addresses (all of 127.0.0.0/8 is this machine).
  SocketCaller(int port, Kind kind, const std::string& from = "127.0.0.1");
  ~SocketCaller();
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;

  bool connected() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  // The terminal type a telnet caller gives; "ansi-bbs" unless set before the server asks.
  void SetTerminalType(std::string type) { terminal_type_ = std::move(type); }
  // The rlogin handshake: client user, server user, terminal/speed.
  void Rlogin(std::string_view client_user, std::string_view server_user = "bud",
              std::string_view terminal = "ansi-bbs/38400");
  void Send(std::string_view bytes);

  // Reads what has come, answering the server's telnet requests on the way.
  void Pump();
  // What the caller's terminal was sent (telnet commands taken out), and every byte as it came.
  const std::string& data() const { return data_; }
  const std::string& raw() const { return raw_; }
  bool closed() const { return closed_; }

  // Waits until data() after `from` holds `text`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout, std::size_t from = 0);
  // Waits until the server or the door closes the connection.
  bool WaitClosed(std::chrono::milliseconds timeout);
  // Waits until the door's first bytes, which set the screen up (the server sends no escape).
  bool WaitForDoor(std::chrono::milliseconds timeout);
  void Close();

  // The game, step by step: each waits for the door to ask (its prompt or pause, then a quiet
  // moment), answers, and sends the key again when it was taken as typed ahead and dropped.
  bool Answer(std::string_view prompt, std::string_view key,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The three opening pauses and the name: at the main menu.
  bool PlayIntro(std::string_view name = "Bud");
  // From the main menu: the stats screen and back.
  bool Stats();
  // From the main menu: quits, and the door ends the call.
  bool Quit();

 private:
  void Decode(unsigned char c);
  void Reply(unsigned char verb, unsigned char option);

  UniqueFd fd_;
  Kind kind_;
  std::string terminal_type_ = "ansi-bbs";
  std::string data_;
  std::string raw_;
  std::string command_;
  std::string replies_;  // answers to what one read brought, sent together as a client does
  bool closed_ = false;
  std::size_t from_ = 0;  // where the next prompt is looked for
};

}  // namespace dankmire::e2e
