// The program's entry: --help and --version, else one call (app/call.h).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/call.h"
#include "platform/line_claim.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: dankmire [NODE]\n"
    "       dankmire --help | --version\n"
    "\n"
    "A BBS door game, started in its game directory (BBSDOOR.CFG and the screen files).\n"
    "\n"
    "  dankmire        a local game on this terminal, for the sysop\n"
    "  dankmire N      node N's caller, as a BBS starts the door: record N of the node\n"
    "                  record file named in BBSDOOR.CFG says where the drop file is\n"
    "\n"
    "The sysop's keys, the environment (DANKMIRE_COM1, DANKMIRE_CONSOLE, ...) and the\n"
    "files are in dankmire(6). The exit status is always 0.\n";

// Only these exact arguments are not a BBS's command line; any other is read for the node
// number as always, so no node a BBS passes can be taken for one.
std::optional<std::string_view> AnswerWithoutACall(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view arg = argv[1];
  if (arg == "--help" || arg == "-h") return kUsage;
  if (arg == "--version") return "dankmire " DANKMIRE_VERSION "\n";
  return std::nullopt;
}

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer = AnswerWithoutACall(argc, argv)) {
    std::fwrite(answer->data(), 1, answer->size(), stdout);
    return 0;
  }
  // Before anything is opened: only what the BBS handed over can be the caller's line.
  const dankmire::StartDescriptors inherited = dankmire::StartDescriptors::Now();
  return dankmire::RunCall(CommandTail(argc, argv), inherited);
}
