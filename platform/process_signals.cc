#include "platform/process_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/terminal_mode.h"

namespace dankmire {
namespace {

volatile sig_atomic_t g_hangup = 0;
// The number of the first signal that asked for the end; 0 before one came.
volatile sig_atomic_t g_terminate = 0;
int g_wake[2] = {-1, -1};

// Fatal signals, and what handled them before the door did (the default action, unless a
// sanitizer had taken them).
struct FatalSignal {
  int number;
  struct sigaction before;
};
std::array<FatalSignal, 5> g_fatal = {FatalSignal{SIGSEGV, {}}, FatalSignal{SIGBUS, {}},
                                      FatalSignal{SIGFPE, {}}, FatalSignal{SIGILL, {}},
                                      FatalSignal{SIGABRT, {}}};
bool g_fatal_recorded = false;

// SIGTERM, and every other signal whose default action would end the process without a fault
// (the real-time ones too), ends the call as the sysop's F8 does: the terminals are put back on
// the way out.
struct EndingSignal {
  int number;
  std::string_view name;
};
constexpr std::array<EndingSignal, 12> kEnding = {{
    {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"},
    {SIGXCPU, "SIGXCPU"},
    {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},
    {SIGPWR, "SIGPWR"},
    {SIGSYS, "SIGSYS"},
    {SIGTRAP, "SIGTRAP"},
    {SIGIO, "SIGIO"},
    {SIGSTKFLT, "SIGSTKFLT"},
}};

struct BreakHandlers {
  bool recorded = false;
  struct sigaction interrupt {};
  struct sigaction quit {};
};
BreakHandlers g_break;

// Only the first call records: what the break keys did before the door touched them.
void RecordBreakHandlers() {
  if (g_break.recorded) return;
  sigaction(SIGINT, nullptr, &g_break.interrupt);
  sigaction(SIGQUIT, nullptr, &g_break.quit);
  g_break.recorded = true;
}

void OnSignal(int number) {
  const int saved_errno = errno;
  if (number == SIGHUP) {
    g_hangup = 1;
  } else if (g_terminate == 0) {
    g_terminate = number;  // the first one names the end
  }
  if (g_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_wake[1], &byte, 1);
  }
  errno = saved_errno;
}

// A window that changed size only wakes the wait: the console looks at its size as it draws.
void OnResize(int) {
  const int saved_errno = errno;
  if (g_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_wake[1], &byte, 1);
  }
  errno = saved_errno;
}

void OnFatal(int number) {
  RestoreAllTerminals();
  for (const auto& f : g_fatal) {
    if (f.number == number) sigaction(number, &f.before, nullptr);
  }
  // Blocked while this handler runs; it strikes again, with the old action, on the way out.
  raise(number);
}

void SetHandler(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call must return so the door sees the signal at once.
  action.sa_flags = 0;
  sigaction(number, &action, nullptr);
}

}  // namespace

void ProcessSignals::Install() {
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  SetHandler(SIGHUP, OnSignal);
  SetHandler(SIGWINCH, OnResize);
  for (const EndingSignal& e : kEnding) SetHandler(e.number, OnSignal);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) SetHandler(number, OnSignal);
  for (const int number : kIgnoredSignals) SetHandler(number, SIG_IGN);
  if (!g_fatal_recorded) {
    for (auto& f : g_fatal) sigaction(f.number, nullptr, &f.before);
    g_fatal_recorded = true;
  }
  for (const auto& f : g_fatal) SetHandler(f.number, OnFatal);
}

bool ProcessSignals::HangupSeen() const { return g_hangup != 0; }
bool ProcessSignals::TerminateSeen() const { return g_terminate != 0; }

std::string ProcessSignals::TerminateName() const {
  const int number = g_terminate;
  if (number == 0) return {};
  for (const EndingSignal& e : kEnding) {
    if (e.number == number) return std::string(e.name);
  }
  if (number >= SIGRTMIN && number <= SIGRTMAX) {
    return number == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
  }
  return "signal " + std::to_string(number);
}

int ProcessSignals::WakeFd() const { return g_wake[0]; }

void ProcessSignals::DrainWake() {
  if (g_wake[0] < 0) return;
  char buffer[64];
  while (read(g_wake[0], buffer, sizeof buffer) > 0) {
  }
}

void ProcessSignals::IgnoreBreakKeys() {
  RecordBreakHandlers();
  SetHandler(SIGINT, SIG_IGN);
  SetHandler(SIGQUIT, SIG_IGN);
}

void ProcessSignals::RestoreBreakKeys() {
  RecordBreakHandlers();
  sigaction(SIGINT, &g_break.interrupt, nullptr);
  sigaction(SIGQUIT, &g_break.quit, nullptr);
}

}  // namespace dankmire
