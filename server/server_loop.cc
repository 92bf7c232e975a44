/*
 * Runs the server's single thread. Open prepares what the loop watches and has to succeed before
 * Serve, which waits, hands each event to the part its tag names, then runs the timers and sweeps
 * the connections. Signals are read as ordinary events, so stopping and collecting ended doors
 * happen between steps. A stop has two deadlines: Stop sets the first and KillDoors the second,
 * and Serve leaves when no door is running or the second has passed.
 */
#include "server/server_loop.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/system_error.h"
#include "server/server_log.h"

namespace dankmire::server {
namespace {

constexpr Millis kStopWait = 5 * kSecond;
constexpr Millis kKillWait = 1 * kSecond;
constexpr int kEventsPerWait = 64;
// The longest one wait may be: a deadline further off is waited for in turns.
constexpr Millis kLongestWait = 24 * 3600 * kSecond;

Status CannotStartLoop(const Status& why) {
  return Status::Failed("cannot start the loop: " + why.reason());
}

}  // namespace

// The parts are given the member options_, not the parameter, which has been moved from. The
// header declares options_ first, and poller_ and doors_ before connections_, so each is built
// before it is handed on.
ServerLoop::ServerLoop(ServerOptions options, std::string door, Listeners listeners)
    : options_(std::move(options)),
      doors_(options_, std::move(door)),
      listeners_(std::move(listeners)),
      connections_(options_, poller_, doors_) {}

Status ServerLoop::Open() {
  const Status null = doors_.Open();
  listeners_.OpenSpare();
  const Status epoll = poller_.Open();
  if (!null.ok()) return CannotStartLoop(null);
  if (!epoll.ok()) return CannotStartLoop(epoll);
  if (Status watching = WatchSignals(); !watching.ok()) return CannotStartLoop(watching);
  if (!listeners_.Watch(poller_)) return CannotStartLoop(LastErrnoStatus());
  return Status::Done();
}

// The doors' ends and the stop come as readable bytes, never in the middle of a step.
Status ServerLoop::WatchSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGCHLD);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGINT);
  sigset_t door_mask;
  // The mask from before the blocking is kept for the doors, with the three signals taken out. A
  // mask passes through fork and exec, and a door that had SIGTERM blocked would not end on it.
  sigprocmask(SIG_BLOCK, &handled, &door_mask);
  for (const int s : {SIGCHLD, SIGTERM, SIGINT}) sigdelset(&door_mask, s);
  doors_.SetMask(door_mask);
  signals_.reset(signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC));
  // A closing terminal does not stop the server; a caller gone is EPIPE, not a signal.
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  if (!signals_ || !poller_.Add(signals_.get(), Tag{Source::kSignals}, EPOLLIN)) {
    return LastErrnoStatus();
  }
  return Status::Done();
}

int ServerLoop::Serve() {
  LogServer("serving nodes 1 to " + std::to_string(options_.nodes) + " with " + doors_.door());
  std::array<epoll_event, kEventsPerWait> events{};
  while (!stopping_ || doors_.running() > 0) {
    const Result<int> n = poller_.Wait(events, Timeout());
    if (!n.ok()) {
      LogServer("the loop failed: " + n.status().reason());
      break;
    }
    for (int i = 0; i < *n; ++i) OnEvent(events[static_cast<std::size_t>(i)]);
    RunTimers();
    connections_.Sweep();
    if (kill_deadline_ > 0 && NowMillis() >= kill_deadline_) {
      LogServer(std::to_string(doors_.running()) + " doors did not end after SIGKILL; leaving");
      break;
    }
  }
  LogServer("stopped");
  return 0;
}

// Until the first deadline, the connections' and the stop's; -1 when there is none.
int ServerLoop::Timeout() const {
  Millis wake = connections_.NextTimer();
  // Zero means no deadline is set, so it must not count as the earliest one.
  for (const Millis d : {stop_deadline_, kill_deadline_}) {
    if (d > 0 && (wake == 0 || d < wake)) wake = d;
  }
  if (wake == 0) return -1;
  // A deadline already past gives 0, a wait that returns at once. The upper bound keeps the cast
  // in range: 24 hours are 86,400,000 ms.
  return static_cast<int>(std::clamp<Millis>(wake - NowMillis(), 0, kLongestWait));
}

void ServerLoop::OnEvent(const epoll_event& event) {
  const Tag tag = Poller::TagOf(event);
  switch (tag.source) {
    case Source::kSignals:
      return OnSignals();
    case Source::kListener:
      return listeners_.Accept(tag.index,
                               [this](UniqueFd fd, Protocol protocol, const IpAddress& peer) {
                                 connections_.Add(std::move(fd), protocol, peer);
                               });
    case Source::kDoorLog:
      return connections_.OnDoorLog(tag.index);
    case Source::kConnection:
      return connections_.OnSocket(tag.index, event.events);
  }
}

void ServerLoop::OnSignals() {
  signalfd_siginfo info{};
  bool child = false;
  // Reads until the non-blocking descriptor has nothing left, so one wake-up deals with all the
  // waiting signals.
  while (read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGCHLD) {
      child = true;
    } else {
      Stop();
    }
  }
  // Signals of one kind that come together are one: every ended child is collected.
  if (!child) return;
  doors_.Reap([this](std::uint64_t id, int status) { connections_.DoorEnded(id, status); });
}

void ServerLoop::RunTimers() {
  const Millis now = NowMillis();
  connections_.RunTimers(now);
  if (stop_deadline_ > 0 && now >= stop_deadline_) {
    // Cleared so that the kill happens once; left in the past, it would also make Timeout return 0
    // on each turn.
    stop_deadline_ = 0;
    KillDoors();
  }
}

void ServerLoop::Stop() {
  // A second SIGTERM or SIGINT does not push the deadline back.
  if (stopping_) return;
  stopping_ = true;
  LogServer("stopping: " + std::to_string(doors_.running()) + " calls to end");
  listeners_.Close();
  connections_.CloseForStop();
  doors_.TerminateAll();
  stop_deadline_ = NowMillis() + kStopWait;
}

void ServerLoop::KillDoors() {
  // With no door left, kill_deadline_ stays 0 and Serve's own condition ends the loop.
  if (doors_.running() == 0) return;
  LogServer(std::to_string(doors_.running()) + " doors did not end in " +
            std::to_string(kStopWait / kSecond) + " s: killing them");
  doors_.KillAll();
  kill_deadline_ = NowMillis() + kKillWait;
}

}  // namespace dankmire::server
