// dankmire-server's command line.
#include "server/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dankmire::server {
namespace {

// Runs the option parser on plain argument lists, without the program's name in front. Parse gives
// the options or nothing, and copies out the reason for a refusal when a caller passes a string
// for it. One test pins the defaults and then sets the options to other values; the other checks
// that each bad command line is refused with a message that fits it.
std::optional<ServerOptions> Parse(const std::vector<std::string>& args,
                                   std::string* error = nullptr) {
  Result<ServerOptions> options = ParseServerOptions(args);
  if (options.ok()) return std::move(*options);
  if (error != nullptr) *error = options.status().reason();
  return std::nullopt;
}

TEST(ServerOptions, TheDefaultsAndEveryOption) {
  // One address to listen on has to be there even to see the defaults, because a command line
  // without any is refused.
  const auto defaults = Parse({"--telnet", "127.0.0.1:2323"});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->nodes, 8);
  EXPECT_EQ(defaults->minutes, 60);
  EXPECT_EQ(defaults->per_address, 2);
  EXPECT_EQ(defaults->max_pending, 64);
  EXPECT_EQ(defaults->handshake_seconds, 10);
  EXPECT_FALSE(defaults->ask_name);
  EXPECT_FALSE(defaults->proxy_protocol);
  EXPECT_EQ(defaults->drop_dir, "drop");

  // Values come both as the next argument and after an equals sign, and the two forms mix freely.
  // A second --telnet adds an address and does not replace the first.
  const auto all = Parse({"--telnet",
                          "127.0.0.1:2323",
                          "--telnet=[::1]:2323",
                          "--rlogin",
                          "0.0.0.0:5513",
                          "--nodes",
                          "16",
                          "--minutes=30",
                          "--per-address",
                          "5",
                          "--max-pending",
                          "200",
                          "--handshake-seconds",
                          "1",
                          "--ask-name",
                          "--proxy-protocol",
                          "10.0.0.0/8,::1",
                          "--user",
                          "bbs",
                          "--dir",
                          "/srv/game",
                          "--door",
                          "/usr/bin/dankmire",
                          "--drop-dir",
                          "/run/dm"});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->telnet.size(), 2u);
  // Addresses keep the order they were given in, so the second one is at index 1.
  EXPECT_EQ(EndpointText(all->telnet[1]), "[::1]:2323");
  ASSERT_EQ(all->rlogin.size(), 1u);
  EXPECT_EQ(all->nodes, 16);
  EXPECT_EQ(all->minutes, 30);
  EXPECT_EQ(all->per_address, 5);
  EXPECT_EQ(all->max_pending, 200);
  EXPECT_EQ(all->handshake_seconds, 1);
  EXPECT_TRUE(all->ask_name);
  // --proxy-protocol is one option with two effects: giving it turns the feature on, and its value
  // fills the list of balancers, here two.
  EXPECT_TRUE(all->proxy_protocol);
  EXPECT_EQ(all->proxy_from.size(), 2u);
  EXPECT_EQ(all->user, "bbs");
  EXPECT_EQ(all->game_dir, "/srv/game");
  EXPECT_EQ(all->door, "/usr/bin/dankmire");
  EXPECT_EQ(all->drop_dir, "/run/dm");

  // These two are accepted with no address to listen on, unlike the empty command line below.
  EXPECT_EQ(Parse({"--help"})->mode, ServerOptions::Mode::kHelp);
  EXPECT_EQ(Parse({"--version"})->mode, ServerOptions::Mode::kVersion);
}

TEST(ServerOptions, RefusesWhatItCannotServeWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    // A piece of the expected message, so the wording around it can change. The node counts 0 and
    // 100 lie just outside the range on either side. "-5" is taken as the value of --minutes and
    // refused as a number, not read as another option, and an empty --user is told apart from a
    // missing value.
    const char* said;
  } cases[] = {
      {{}, "nothing to serve"},
      {{"--nodes", "8"}, "nothing to serve"},
      {{"--telnet", "2323"}, "ADDRESS:PORT"},
      {{"--telnet"}, "needs a value"},
      {{"--telnet", "127.0.0.1:1", "--nodes", "100"}, "from 1 to 99"},
      {{"--telnet", "127.0.0.1:1", "--nodes", "0"}, "from 1 to 99"},
      {{"--telnet", "127.0.0.1:1", "--minutes", "-5"}, "--minutes takes a number"},
      {{"--telnet", "127.0.0.1:1", "--per-address", "two"}, "--per-address takes a number"},
      {{"--telnet", "127.0.0.1:1", "--proxy-protocol", "balancer"}, "--proxy-protocol takes"},
      {{"--telnet", "127.0.0.1:1", "--user", ""}, "must not be empty"},
      {{"--telnet", "127.0.0.1:1", "--port", "1"}, "unknown option"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a message left from the one before cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(Parse(c.args, &error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace dankmire::server
