// The server's log: one line per event on standard error, for journald or a file. A call's
// lines name its caller's address, its node and its name; the server's own name itself.
#pragma once

#include <string>
#include <string_view>

namespace dankmire::server {

struct LogSubject {
  std::string_view address;  // empty: not known yet
  int node = 0;              // 0: none yet
  std::string_view name;     // CP437; empty: not known yet
};

// "2026-12-23 18:30:02 203.0.113.9 node 3 [TAG]Bud: the door started"; what is not known yet
// is a dash.
std::string CallLogLine(std::string_view time, const LogSubject& who, std::string_view what);
// "2026-12-23 18:30:02 dankmire-server: listening for telnet on 0.0.0.0:2323"
std::string ServerLogLine(std::string_view time, std::string_view what);

// The local time as the lines give it.
std::string LogTime();
// Writes the line and its line end in one write, so the doors' lines never cut into it.
void WriteLogLine(std::string line);

// The line of an event of the server's, or of a call's, written now.
void LogServer(std::string_view what);
void LogCall(const LogSubject& who, std::string_view what);

// CP437 text for a UTF-8 log: each byte as its character, control bytes as \xNN.
std::string LogText(std::string_view cp437);
// A door's line on its standard error (UTF-8 already) as the log can hold it: control bytes as
// \xNN, a CR at the end dropped.
std::string DoorLogText(std::string_view line);

}  // namespace dankmire::server
