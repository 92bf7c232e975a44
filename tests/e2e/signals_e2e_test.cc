// Every signal that would end the process ends the call instead, as the sysop's F8 does: the
// caller's line and the sysop's terminal get their settings back and the status is 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;

struct Ending {
  std::string name;
  int number;
};

// The signals whose default action ends the process, less the ones the door already took
// (SIGHUP, SIGTERM), the ignored break keys and the crashes, which must still die.
std::vector<Ending> EndingSignals() {
  std::vector<Ending> out = {
      {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},
      {"SIGXCPU", SIGXCPU}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
      {"SIGPWR", SIGPWR},   {"SIGSYS", SIGSYS},       {"SIGTRAP", SIGTRAP},
      {"SIGIO", SIGIO},     {"SIGSTKFLT", SIGSTKFLT},
  };
  const int middle = (SIGRTMIN + SIGRTMAX) / 2;
  out.push_back({"SIGRTMIN", SIGRTMIN});
  out.push_back({"SIGRTMIN_1", SIGRTMIN + 1});
  out.push_back({"SIGRTMIN_" + std::to_string(middle - SIGRTMIN), middle});
  out.push_back({"SIGRTMAX_1", SIGRTMAX - 1});
  out.push_back({"SIGRTMAX", SIGRTMAX});
  return out;
}

void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class SignalsE2E : public ::testing::TestWithParam<Ending> {};

TEST_P(SignalsE2E, EndsTheCallAsF8DoesWithTheTerminalsRestored) {
  // The console is the sysop's terminal on stdin and stdout, the line a pty of its own: both
  // are in raw mode while the door runs.
  Call call(Line::kDevice);
  call.Start();
  ASSERT_TRUE(call.WaitReady(10s));
  const std::size_t from = call.line().output().size();
  call.door().Signal(GetParam().number);
  EXPECT_EQ(call.Wait(10s), 0);
  // DoorExit's two cursor moves reach the caller, who is still there.
  EXPECT_EQ(call.line().output().substr(from), "\x1b[13;1H\x1b[1;1H");
  call.ExpectLeftNothingBehind();
}

INSTANTIATE_TEST_SUITE_P(Each, SignalsE2E, ::testing::ValuesIn(EndingSignals()),
                         [](const auto& info) { return info.param.name; });

// A crash still dies of its signal, but first removes the watch socket and leaves its line in
// the call log, with the local time as every line there has it.
TEST(CrashE2E, ACrashRemovesTheSocketAndLogsItsLine) {
  const std::pair<int, const char*> crashes[] = {{SIGSEGV, "SIGSEGV"},
                                                 {SIGABRT, "SIGABRT"},
                                                 {SIGILL, "SIGILL"},
                                                 {SIGBUS, "SIGBUS"},
                                                 {SIGFPE, "SIGFPE"}};
  for (const auto& [number, name] : crashes) {
    SCOPED_TRACE(name);
    Call call;
    Launch launch;
    launch.env["XDG_RUNTIME_DIR"] = "";
    // Five and a half hours east of UTC, so a time in UTC would show.
    launch.env["TZ"] = "XST-05:30";
    // The sanitizers would take these for their own report; here the door's handler is tested.
    std::string asan = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
    launch.env["ASAN_OPTIONS"] = asan;
    // No core file in the game directory: the limit is inherited at the fork, then taken back.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &before), 0);
    rlimit none = before;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
    call.Start(launch);
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &before), 0);
    ASSERT_TRUE(call.PlayIntro());
    ASSERT_TRUE(std::filesystem::exists(call.dir().path() / "run/node1.sock"));

    call.door().Signal(number);
    const std::time_t when = std::time(nullptr) + 5 * 3600 + 30 * 60;
    EXPECT_EQ(call.Wait(10s), -number) << "it dies of the signal";
    EXPECT_FALSE(std::filesystem::exists(call.dir().path() / "run/node1.sock"));
    const std::string log = call.dir().Read("DANKMIRE.LOG").value_or("");
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) node 1 Remote Caller: crashed: )" +
                          std::string(name) + "\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(log, found, line)) << log;
    std::tm shown{};
    ASSERT_NE(strptime(found[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &shown), nullptr);
    EXPECT_LT(std::abs(static_cast<double>(timegm(&shown) - when)), 60.0) << found[1];
    call.ExpectLeftNothingBehind();
  }
}

// The doctor add-on as a script that notes each start in the game directory.
void InstallDoctor(const GameDir& dir) {
  dir.Write("doctor.exe", "#!/bin/sh\necho \"$0\" >> doctor.ran\n");
  std::filesystem::permissions(dir.path() / "doctor.exe", std::filesystem::perms::owner_all);
}

TEST(FileSizeLimitE2E, PlayerFileOverTheLimitFailsAndTheGameGoesOn) {
  Call call;
  InstallDoctor(call.dir());
  // `ulimit -f 0` for the door alone: the limit is inherited at the fork and taken back here
  // at once, before this process writes a file.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0) << std::strerror(errno);
  call.Start();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);

  ASSERT_TRUE(call.PlayIntro());
  // The write of the player file fails; without its file the add-on is not started.
  ASSERT_TRUE(call.Choose("D"));
  EXPECT_EQ(call.Where(), Place::kMainMenu);
  EXPECT_FALSE(call.dir().Read("doctor.ran").has_value());
  // The signal itself, as the kernel sends it for such a write, does nothing either.
  call.door().Signal(SIGXFSZ);
  ASSERT_TRUE(call.Choose("H"));
  EXPECT_EQ(call.Where(), Place::kHospital);
  EXPECT_TRUE(call.Quit());
  call.ExpectLeftNothingBehind();
}

}  // namespace
}  // namespace dankmire::e2e
