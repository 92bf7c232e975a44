#include "platform/process_signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/local_time.h"
#include "platform/terminal_mode.h"
#include "platform/unique_fd.h"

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
  const char* name;
  struct sigaction before;
};
std::array<FatalSignal, 5> g_fatal = {
    FatalSignal{SIGSEGV, "SIGSEGV", {}}, FatalSignal{SIGBUS, "SIGBUS", {}},
    FatalSignal{SIGFPE, "SIGFPE", {}}, FatalSignal{SIGILL, "SIGILL", {}},
    FatalSignal{SIGABRT, "SIGABRT", {}}};
bool g_fatal_recorded = false;

// A text a crash handler reads while the program may be changing it: written into the slot
// not in use, then made the one in use, so a crash in the middle finds the old text whole.
template <std::size_t kSize>
class CrashText {
 public:
  void Set(std::string_view text) {
    const int next = spare_;
    const std::size_t length = std::min(text.size(), kSize - 1);
    std::memcpy(slots_[next], text.data(), length);
    slots_[next][length] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    spare_ = 1 - next;
  }
  const char* Get() const { return slots_[1 - spare_]; }

 private:
  // The slot not in use; the first text goes into the one beside this index, so a text set once
  // (most are) touches one page of memory, not two or three.
  volatile sig_atomic_t spare_ = 0;
  char slots_[2][kSize] = {};
};

// What the crash handler writes and removes; each pid is the process that set it (0: none),
// so a child forked from the door, crashing before its exec, leaves both alone.
CrashText<4096> g_crash_log;
CrashText<1024> g_crash_words;
volatile long g_utc_offset = 0;
volatile pid_t g_crash_log_pid = 0;
CrashText<4096> g_crash_remove;
volatile pid_t g_crash_remove_pid = 0;

// Appends a NUL-terminated text to line, as much as fits in `size`.
void Append(char* line, std::size_t& length, std::size_t size, const char* text) {
  while (*text != '\0' && length < size) line[length++] = *text++;
}

const char* FatalName(int number) {
  for (const auto& f : g_fatal) {
    if (f.number == number) return f.name;
  }
  return "a crash";
}

// The call log's line for this crash, in one write as every line of it is.
void WriteCrashLine(int number) {
  if (g_crash_log_pid != getpid()) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[1200];
  FormatLogTime(static_cast<std::int64_t>(now.tv_sec) + g_utc_offset, line);
  std::size_t length = std::strlen(line);
  const std::size_t room = sizeof line - 1;  // the line end always fits
  Append(line, length, room, g_crash_words.Get());
  Append(line, length, room, FatalName(number));
  line[length++] = '\n';
  // UniqueFd only closes, which a signal handler may do.
  const UniqueFd fd(
      open(g_crash_log.Get(),
           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
  if (!fd) return;
  struct stat st {};
  if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    [[maybe_unused]] const ssize_t n = write(fd.get(), line, length);
  }
}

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

// What the break keys did before the door first touched them, and whether they are ignored
// now, so a guard that changes nothing makes no system call.
struct BreakHandlers {
  bool recorded = false;
  bool recorded_ignored = false;  // what was recorded is the door's own SIG_IGN
  bool ignored = false;           // the door has them at SIG_IGN now
  struct sigaction interrupt {};
  struct sigaction quit {};
};
BreakHandlers g_break;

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
  if (g_crash_remove_pid == getpid()) unlink(g_crash_remove.Get());
  WriteCrashLine(number);
  for (const auto& f : g_fatal) {
    if (f.number == number) sigaction(number, &f.before, nullptr);
  }
  // Blocked while this handler runs; it strikes again, with the old action, on the way out.
  raise(number);
}

struct sigaction ActionOf(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call must return so the door sees the signal at once.
  action.sa_flags = 0;
  return action;
}

// `before`, when given, receives the action it replaces: one system call for both.
void SetHandler(int number, void (*handler)(int), struct sigaction* before = nullptr) {
  const struct sigaction action = ActionOf(handler);
  sigaction(number, &action, before);
}

}  // namespace

void ProcessSignals::Install() {
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  SetHandler(SIGHUP, OnSignal);
  SetHandler(SIGWINCH, OnResize);
  for (const EndingSignal& e : kEnding) SetHandler(e.number, OnSignal);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) SetHandler(number, OnSignal);
  for (const int number : kIgnoredSignals) SetHandler(number, SIG_IGN);
  // The break keys are ignored from here on; a guard that comes later finds them so.
  if (!g_break.recorded) {
    g_break.interrupt = g_break.quit = ActionOf(SIG_IGN);
    g_break.recorded = g_break.recorded_ignored = true;
  }
  g_break.ignored = true;
  // The crash handlers go back on the way out, so the old ones are read as they are replaced.
  for (auto& f : g_fatal) SetHandler(f.number, OnFatal, g_fatal_recorded ? nullptr : &f.before);
  g_fatal_recorded = true;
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

void ProcessSignals::SetCrashLog(const std::string& log_path, std::string_view words) {
  // Not time(): its first call is resolved through a page of libc the door needs for nothing
  // else.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  g_utc_offset = LocalUtcOffset(now.tv_sec);
  g_crash_log.Set(log_path);
  g_crash_words.Set(words);
  g_crash_log_pid = log_path.empty() ? 0 : getpid();
}

void ProcessSignals::SetCrashLogWords(std::string_view words) { g_crash_words.Set(words); }

void RemoveOnCrash(const std::string& path) {
  g_crash_remove_pid = 0;
  g_crash_remove.Set(path);
  g_crash_remove_pid = path.empty() ? 0 : getpid();
}

void ForgetOnCrash(const std::string& path) {
  if (path == g_crash_remove.Get()) g_crash_remove_pid = 0;
}

void FormatLogTime(std::int64_t local_seconds, char* out) {
  constexpr std::int64_t kDay = 86400;
  std::int64_t days = local_seconds / kDay;
  std::int64_t second = local_seconds % kDay;
  if (second < 0) {
    second += kDay;
    --days;
  }
  // The civil date of a day number, from March-based years of 400-year eras.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const std::int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t march_month = (5 * of_year + 2) / 153;
  const std::int64_t day = of_year - (153 * march_month + 2) / 5 + 1;
  const std::int64_t month = march_month < 10 ? march_month + 3 : march_month - 9;
  const std::int64_t year =
      std::clamp<std::int64_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0), 0, 9999);
  const auto put = [&out](std::size_t at, std::int64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  std::memcpy(out, "0000-00-00 00:00:00", 20);
  put(0, year, 4);
  put(5, month, 2);
  put(8, day, 2);
  put(11, second / 3600, 2);
  put(14, second / 60 % 60, 2);
  put(17, second % 60, 2);
}

void ProcessSignals::IgnoreBreakKeys() {
  if (g_break.ignored) return;
  // Only the first call records: what the break keys did before the door touched them.
  const bool record = !g_break.recorded;
  SetHandler(SIGINT, SIG_IGN, record ? &g_break.interrupt : nullptr);
  SetHandler(SIGQUIT, SIG_IGN, record ? &g_break.quit : nullptr);
  g_break.recorded = true;
  g_break.ignored = true;
}

void ProcessSignals::RestoreBreakKeys() {
  if (!g_break.recorded) {
    // What they do now is what is to be remembered, and stays.
    sigaction(SIGINT, nullptr, &g_break.interrupt);
    sigaction(SIGQUIT, nullptr, &g_break.quit);
    g_break.recorded = true;
    return;
  }
  if (g_break.ignored && g_break.recorded_ignored) return;
  sigaction(SIGINT, &g_break.interrupt, nullptr);
  sigaction(SIGQUIT, &g_break.quit, nullptr);
  g_break.ignored = g_break.recorded_ignored;
}

}  // namespace dankmire
