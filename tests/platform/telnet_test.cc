// The telnet layer of a socket line: what the line editor gets from a client's bytes, what
// the door answers, and byte 255 on the way out.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dankmire {
namespace {

using namespace std::string_literals;

const std::string kIac = "\xff";
const std::string kNop = "\xff\xf1";
const std::string kDoEcho = "\xff\xfd\x01";
const std::string kWillNaws = "\xff\xfb\x1f";
const std::string kNaws80x25 = "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s;

struct Decoded {
  std::string data;
  std::string reply;
};

Decoded Decode(TelnetCodec& codec, const std::string& in) {
  Decoded d;
  codec.Decode(in, d.data, d.reply);
  return d;
}

Decoded DecodeInPieces(const std::string& in, std::size_t piece) {
  TelnetCodec codec;
  Decoded d;
  for (std::size_t at = 0; at < in.size(); at += piece) {
    codec.Decode(std::string_view(in).substr(at, piece), d.data, d.reply);
  }
  return d;
}

TEST(TelnetCodec, TakesCommandsOutOfTheDataWhereverTheReadsCut) {
  struct Case {
    const char* name;
    std::string in;
    std::string data;
    std::string reply = "";
  } cases[] = {
      {"plain text", "Bud", "Bud"},
      {"IAC IAC is a 255", "a" + kIac + kIac + "b",
       "a\xff"
       "b"},
      {"NOP and go-ahead", kNop + "x" + "\xff\xf9", "x"},
      {"supported options are agreed", kDoEcho + "\xff\xfd\x03" + kWillNaws + "ok", "ok",
       "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f"},
      {"window size", "N" + kNaws80x25 + "ame", "Name"},
      {"255 inside a subnegotiation", "\xff\xfa\x1f\xff\xff\x01\x00\x19\xff\xf0z"s, "z"},
      {"CR NUL is one CR", "Bud\r\0"s + "x", "Bud\rx"},
      {"CR LF is one CR", "Bud\r\nx", "Bud\rx"},
      {"CR then other text", "a\rb", "a\rb"},
      {"lone LF stays", "a\nb", "a\nb"},
      {"CR CR NUL", "\r\r\0"s, "\r\r"},
      {"CR IAC IAC", "\r\xff\xff", "\r\xff"},
      {"refusals need no answer",
       "\xff\xfe\x01\xff\xfc\x1f"
       "k",
       "k"},
      {"unknown option asked for",
       "\xff\xfd\x05"
       "k",
       "k", "\xff\xfc\x05"},
      {"unknown option offered",
       "\xff\xfb\x22"
       "k",
       "k", "\xff\xfe\x22"},
      {"a command breaks a subnegotiation off", "\xff\xfa\x1f\x00\xff\xf1k"s, "k"},
      {"a stray SE",
       "\xff\xf0"
       "k",
       "k"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 1; piece <= c.in.size(); ++piece) {
      const Decoded d = DecodeInPieces(c.in, piece);
      EXPECT_EQ(d.data, c.data) << c.name << ", pieces of " << piece;
      EXPECT_EQ(d.reply, c.reply) << c.name << ", pieces of " << piece;
    }
  }
}

// Each step is what the client sends in one read and what the door answers, in order, on one
// connection. The door cannot know which options the BBS agreed: the first request for one it
// supports is answered, since a client that had it on already ignores the agreement; a repeat
// is not, so two ends that answer every request cannot loop.
TEST(TelnetCodec, AnswersTheFirstRequestForEachOptionAndNeverARefusal) {
  const std::string kDoBinary = "\xff\xfd\x00"s;
  const std::string kWillBinary = "\xff\xfb\x00"s;
  const std::string kDontEcho = "\xff\xfe\x01";
  const std::string kWontNaws = "\xff\xfc\x1f";
  struct Step {
    const char* name;
    std::string in;
    std::string reply;
  };
  const Step steps[] = {
      {"DO BINARY: the door will", kDoBinary, kWillBinary},
      {"DO BINARY again: on already", kDoBinary, ""},
      {"WILL NAWS: the door asks for it", kWillNaws, "\xff\xfd\x1f"},
      {"WILL NAWS again, with a window size", kWillNaws + kNaws80x25, ""},
      {"the client's BINARY, the door's echo, both in one read", kWillBinary + kDoEcho + kDoEcho,
       "\xff\xfd\x00\xff\xfb\x01"s},
      {"what the door does not do, asked twice: one refusal", "\xff\xfd\x05\xff\xfd\x05",
       "\xff\xfc\x05"},
      {"and asked a third time", "\xff\xfd\x05", ""},
      {"taken back: no answer", "\xff\xfe\x05" + kDontEcho + kWontNaws, ""},
      {"asked anew after the take-back: a new refusal", "\xff\xfd\x05", "\xff\xfc\x05"},
      {"echo and window size asked anew: agreed once more", kDoEcho + kWillNaws + kDoEcho,
       "\xff\xfb\x01\xff\xfd\x1f"},
      {"BINARY still on", kDoBinary + kWillBinary, ""},
  };
  TelnetCodec codec;
  for (const Step& step : steps) {
    const Decoded d = Decode(codec, step.in);
    EXPECT_EQ(d.reply, step.reply) << step.name;
    EXPECT_EQ(d.data, "") << step.name;
  }
}

TEST(TelnetCodec, AnEndlessSubnegotiationIsDroppedAndDataFollows) {
  TelnetCodec codec;
  std::string in = "\xff\xfa\x18";
  in += std::string(TelnetCodec::kMaxSubnegotiation, 'q');
  in += "after";
  EXPECT_EQ(Decode(codec, in).data, "after");
}

// The door's own question for the terminal type: DO, the client's WILL answered by SEND alone
// (the WILL is an answer, not a request), and the name taken from IS once.
TEST(TelnetCodec, AsksForTheTerminalTypeAndTakesTheNameOnce) {
  const std::string kDoTtype = "\xff\xfd\x18";
  const std::string kWillTtype = "\xff\xfb\x18";
  const std::string kSend = "\xff\xfa\x18\x01\xff\xf0";
  const std::string kIs = "\xff\xfa\x18\x00"s;
  const std::string kSe = "\xff\xf0";
  // Told it is off, the client is asked to agree first.
  TelnetCodec codec{TelnetAgreement{}};
  std::string asked;
  codec.AskTerminalType(asked);
  EXPECT_EQ(asked, kDoTtype);
  EXPECT_EQ(Decode(codec, kWillTtype).reply, kSend);
  EXPECT_FALSE(codec.TakeTerminalType());
  // The name cut anywhere, 255 doubled in it, data around it.
  const std::string answer = "a" + kIs + "XTERM-\xff\xff" + kSe + "b";
  for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
    TelnetCodec c = codec;
    Decoded d = Decode(c, answer.substr(0, cut));
    const Decoded rest = Decode(c, answer.substr(cut));
    EXPECT_EQ(d.data + rest.data, "ab") << cut;
    EXPECT_EQ(d.reply + rest.reply, "") << cut;
    EXPECT_EQ(c.TakeTerminalType(), "XTERM-\xff") << cut;
    EXPECT_FALSE(c.TakeTerminalType()) << cut;
  }
  EXPECT_FALSE(codec.TerminalTypeRefused());

  // A client that agreed with the BBS is asked at once; one that will not give it says so.
  TelnetAgreement agreed;
  agreed.theirs[telnet::kTerminalType] = true;
  TelnetCodec agreed_codec(agreed);
  asked.clear();
  agreed_codec.AskTerminalType(asked);
  EXPECT_EQ(asked, kSend);
  // Not told, the door cannot know whether the BBS agreed it: it asks both ways at once.
  TelnetCodec refusing;
  asked.clear();
  refusing.AskTerminalType(asked);
  EXPECT_EQ(asked, kDoTtype + kSend);
  EXPECT_EQ(Decode(refusing, "\xff\xfc\x18").reply, "");
  EXPECT_TRUE(refusing.TerminalTypeRefused());
  // Other subnegotiations and a SEND from the client name nothing.
  TelnetCodec other;
  Decode(other, kNaws80x25 + "\xff\xfa\x18\x01\xff\xf0"s);
  EXPECT_FALSE(other.TakeTerminalType());
}

TEST(TelnetCodec, EncodeDoublesByte255Only) {
  std::string out = "kept";
  TelnetCodec::Encode(
      "\xff"
      "a\xff\xff\r\n\0"s,
      out);
  EXPECT_EQ(out,
            "kept\xff\xff"
            "a\xff\xff\xff\xff\r\n\0"s);
}

}  // namespace
}  // namespace dankmire
