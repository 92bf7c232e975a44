// The rlogin handshake, whole and cut at every byte.
#include "server/rlogin_handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace dankmire::server {
namespace {

using namespace std::string_literals;

// Parses the opening of an rlogin client: a NUL, then client user, server user and terminal/speed,
// each ended by a NUL. Any cut before the last NUL asks for more, and consumed stops right after
// it, so later keys stay with the caller. RloginCallerName then picks the name from the parsed
// fields.
TEST(RloginHandshake, FourFieldsWhereverTheReadsCut) {
  const std::string handshake = "\0[TAG]Bud\0bud\0ansi-bbs/38400\0"s;
  const std::string typed_after = "k";
  const std::string bytes = handshake + typed_after;
  for (std::size_t cut = 0; cut < handshake.size(); ++cut) {
    EXPECT_EQ(ParseRlogin(bytes.substr(0, cut)).result, RloginParse::kNeedMore) << cut;
  }
  const RloginParse parse = ParseRlogin(bytes);
  ASSERT_EQ(parse.result, RloginParse::kDone);
  EXPECT_EQ(parse.consumed, handshake.size());
  EXPECT_EQ(parse.handshake.client_user, "[TAG]Bud");
  EXPECT_EQ(parse.handshake.server_user, "bud");
  EXPECT_EQ(parse.handshake.terminal, "ansi-bbs");
  EXPECT_EQ(parse.handshake.speed, "38400");
  EXPECT_EQ(RloginCallerName(parse.handshake), "[TAG]Bud");
}

TEST(RloginHandshake, TheServerUserNamesTheCallerWhenTheClientUserIsEmpty) {
  // The second NUL ends an empty client user, so the name falls to the server user. Without a
  // slash the speed stays empty.
  const RloginParse parse = ParseRlogin("\0\0Bud\0xterm\0"s);
  ASSERT_EQ(parse.result, RloginParse::kDone);
  EXPECT_EQ(RloginCallerName(parse.handshake), "Bud");
  EXPECT_EQ(parse.handshake.terminal, "xterm");
  EXPECT_EQ(parse.handshake.speed, "");
}

TEST(RloginHandshake, AnythingElseIsRefusedBeforeItCanGrow) {
  EXPECT_EQ(ParseRlogin("PROXY TCP4 ").result, RloginParse::kBad);
  // The first byte must be NUL; the ones that follow do not make up for it.
  EXPECT_EQ(ParseRlogin("Bud\0\0\0\0"s).result, RloginParse::kBad);
  const std::string field(kMaxRloginField, 'a');
  // A field of exactly the limit may still be ended by the next byte, while one byte more is
  // refused at once. The limit holds for each field, the third included.
  EXPECT_EQ(ParseRlogin("\0"s + field).result, RloginParse::kNeedMore);
  EXPECT_EQ(ParseRlogin("\0"s + field + "a").result, RloginParse::kBad);
  EXPECT_EQ(ParseRlogin("\0a\0b\0"s + field + "a").result, RloginParse::kBad);
}

}  // namespace
}  // namespace dankmire::server
