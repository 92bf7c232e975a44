// What the benchmarks share beside the test kit: waiting for a program's text, and how the
// real dankmire-watch is started.
#pragma once

#include <errno.h>  // program_invocation_short_name

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "pty_harness.h"

namespace dankmire::bench {

// Waits up to 5 s for `text` after `from` on the pty; says on stderr what did not come, and from
// whom, when it does not.
inline bool Expect(e2e::Pty& pty, const std::string& text, std::size_t from,
                   const char* who = "door") {
  if (pty.WaitFor(text, std::chrono::seconds(5), from)) return true;
  std::fprintf(stderr, "%s: no \"%s\" from the %s\n", program_invocation_short_name, text.c_str(),
               who);
  return false;
}

// Node 1 of the game directory, on a pty of its own as a sysop's terminal, looking for the
// socket in the game directory.
inline e2e::StartOptions WatcherStart(const e2e::GameDir& dir, e2e::Pty& terminal) {
  e2e::StartOptions w;
  w.binary = DANKMIRE_WATCH_BINARY;
  w.args = {"1"};
  w.cwd = dir.path();
  w.env["XDG_RUNTIME_DIR"] = "";
  w.stdin_fd = terminal.slave();
  w.stdout_fd = terminal.slave();
  w.controlling_tty = terminal.slave();
  return w;
}

}  // namespace dankmire::bench
