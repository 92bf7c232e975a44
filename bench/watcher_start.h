// How the benchmarks start the real dankmire-watch: node 1 of the game directory, on a pty of
// its own as a sysop's terminal, looking for the socket in the game directory.
#pragma once

#include "pty_harness.h"

namespace dankmire::bench {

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
