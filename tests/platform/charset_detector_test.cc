// The character set detection of DANKMIRE_CHARSET=auto, as tables of what the client answers
// and when.
#include "platform/charset_detector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace dankmire {
namespace {

using namespace std::chrono_literals;
using Time = CharsetDetector::Time;

// Feeds each input to one reader a byte at a time. A byte that completes a report makes Feed
// return it, and bytes that prove to be no part of a report come back through other in their
// order. So "a\x1b[12;80Rb\x1b[1;1Rc" yields (12,80) and (1,1) and leaves "abc", while five digits
// or a missing column leave the sequence as it was.
TEST(CursorReports, ReportsAreFoundAndEverythingElseGivenBack) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::pair<int, int>> reports;
    std::string other;
  } cases[] = {
      {"one report", "\x1b[1;2R", {{1, 2}}, ""},
      {"two among keys", "a\x1b[12;80Rb\x1b[1;1Rc", {{12, 80}, {1, 1}}, "abc"},
      {"an arrow key", "\x1b[A", {}, "\x1b[A"},
      {"ESC ESC then a report", "\x1b\x1b[3;4R", {{3, 4}}, "\x1b"},
      {"no column", "\x1b[5R", {}, "\x1b[5R"},
      {"too many digits", "\x1b[12345;1R", {}, "\x1b[12345;1R"},
      {"a report broken off by another", "\x1b[1;\x1b[2;3R", {{2, 3}}, "\x1b[1;"},
  };
  for (const Case& c : cases) {
    CursorReports reader;
    std::vector<std::pair<int, int>> found;
    std::string other;
    for (const char byte : c.in) {
      if (const auto r = reader.Feed(byte, other)) found.emplace_back(r->row, r->col);
    }
    // The reader may still hold the start of a sequence when the input ends; without this step
    // those bytes would be missing from other.
    reader.Release(other);
    EXPECT_EQ(found, c.reports) << c.name;
    EXPECT_EQ(other, c.other) << c.name;
  }
}

// One event of a detection: at a time, the client answers (or the time passes).
struct Event {
  // The kind decides what bytes means: input for kData, the terminal's name for kTerminalType, and
  // nothing for the other two.
  enum Kind { kData, kTerminalType, kRefused, kTime } kind;
  // Counted from Time{}, the start given to the detector. Detect walks the events in list order,
  // so these times must not go backwards.
  Time at;
  std::string bytes = "";
};

struct Detection {
  std::string sent;  // what the detector gave the line, its questions as "<TTYPE>"
  bool done = false;
  Charset charset = Charset::kCp437;
  std::string how;
  // Stays at Time{} if the detection never finishes. When a deadline ends it, this is the deadline
  // and not the time of the event that follows.
  Time done_at{};
  int late = 0;
};

// Replays the events against a simulated clock, so no test sleeps. Deadlines that fall due before
// an event, or together with it, are expired first, as the waiting line would do.
Detection Detect(bool telnet, const std::vector<Event>& events) {
  CharsetDetector detector(telnet, Time{});
  Detection run;
  // Runs after each step and appends, so sent keeps the order of the questions. Taking also
  // consumes: the expected strings hold one "<TTYPE>" however often this runs.
  const auto take = [&] {
    if (detector.TakeTerminalTypeAsk()) run.sent += "<TTYPE>";
    run.sent += detector.TakeOutput();
  };
  take();
  for (const Event& e : events) {
    // The line wakes at the deadline when nothing comes sooner.
    while (detector.Deadline() && *detector.Deadline() <= e.at) {
      // Copied before Expire, which moves the deadline or clears it. With telnet and a first event
      // at 5s the loop runs twice: at 1s the probe goes out and the deadline becomes 2s, and at 2s
      // the detection is done and the loop ends.
      const Time deadline = *detector.Deadline();
      detector.Expire(deadline);
      take();
      // Tested while run.done still holds the previous state, so the time is recorded at the first
      // change to done and later steps leave it alone.
      if (detector.Done() && !run.done) run.done_at = deadline;
      run.done = detector.Done();
    }
    switch (e.kind) {
      case Event::kData:
        // Received is given no time, so the loop above must already have expired what was due.
        // Data at 1100ms counts as an answer to the probe because the expiry at 1s sent it.
        detector.Received(e.bytes);
        break;
      case Event::kTerminalType:
        detector.TerminalType(e.bytes, e.at);
        break;
      case Event::kRefused:
        detector.TerminalTypeRefused(e.at);
        break;
      // Nothing to deliver: the event's effect is the deadlines that the loop above has expired on
      // the way to its time.
      case Event::kTime:
        break;
    }
    take();
    if (detector.Done() && !run.done) run.done_at = e.at;
    run.done = detector.Done();
  }
  run.charset = detector.charset();
  run.how = detector.How();
  run.late = detector.LateAnswers();
  return run;
}

const std::string kProbe(CharsetDetector::kProbe);
const std::string kErase(CharsetDetector::kErase);

// A known terminal type settles the matter without a probe. Otherwise the second report's column
// decides: after 1;1, a report of 1;2 means UTF-8 and 1;3 means CP437. With no answer the result
// is CP437, after 1s without telnet and after 2s with it, as the two bounds add up.
TEST(CharsetDetector, ChoosesByTheTerminalTypeTheProbeOrNeither) {
  struct Case {
    const char* name;
    bool telnet;
    std::vector<Event> events;
    Charset charset;
    std::string how;
    std::string sent;
    Time done_at;
  } cases[] = {
      {"an xterm answers",
       true,
       {{Event::kTerminalType, 40ms, "xterm-256color"}},
       Charset::kUtf8,
       "by the terminal type xterm-256color",
       "<TTYPE>",
       40ms},
      {"a BBS terminal answers",
       true,
       {{Event::kTerminalType, 40ms, "syncterm"}},
       Charset::kCp437,
       "by the terminal type syncterm",
       "<TTYPE>",
       40ms},
      {"no terminal type, a UTF-8 terminal's reports",
       true,
       {{Event::kData, 1100ms, "\x1b[1;1R\x1b[1;2R"}},
       Charset::kUtf8,
       "by the cursor probe",
       "<TTYPE>" + kProbe + kErase,
       1100ms},
      {"refused, a CP437 terminal's reports, a byte at a time",
       true,
       {{Event::kRefused, 30ms},
        {Event::kData, 60ms, "\x1b[1;"},
        {Event::kData, 61ms, "1R\x1b"},
        {Event::kData, 62ms, "[1;3"},
        {Event::kData, 63ms, "R"}},
       Charset::kCp437,
       "by the cursor probe",
       "<TTYPE>" + kProbe + kErase,
       63ms},
      {"a name the table does not know: the probe decides",
       true,
       {{Event::kTerminalType, 20ms, "dumb"}, {Event::kData, 50ms, "\x1b[1;1R\x1b[1;2R"}},
       Charset::kUtf8,
       "by the cursor probe",
       "<TTYPE>" + kProbe + kErase,
       50ms},
      {"no telnet: the probe alone, keys around its reports",
       false,
       {{Event::kData, 10ms, "q\x1b[1;1Rw\x1b[1;2R"}},
       Charset::kUtf8,
       "by the cursor probe",
       kProbe + kErase,
       10ms},
      {"neither answers: cp437 within the two bounds",
       true,
       {{Event::kTime, 5s}},
       Charset::kCp437,
       "with no answer",
       "<TTYPE>" + kProbe + kErase,
       2s},
      {"no telnet and no reports: cp437 within the bound",
       false,
       {{Event::kTime, 5s}},
       Charset::kCp437,
       "with no answer",
       kProbe + kErase,
       1s},
      {"an answer after the bound counts no more",
       true,
       {{Event::kTerminalType, 1500ms, "xterm"}, {Event::kTime, 5s}},
       Charset::kCp437,
       "with no answer",
       "<TTYPE>" + kProbe + kErase,
       2s},
  };
  for (const Case& c : cases) {
    const Detection run = Detect(c.telnet, c.events);
    EXPECT_TRUE(run.done) << c.name;
    EXPECT_EQ(run.charset, c.charset) << c.name;
    EXPECT_EQ(run.how, c.how) << c.name;
    EXPECT_EQ(run.sent, c.sent) << c.name;
    EXPECT_EQ(run.done_at, c.done_at) << c.name;
  }
}

// Reports that come after the probe gave up (a slow link) are kept from the prompts; other keys
// pass, and once both reports have come, everything does.
TEST(CharsetDetector, LateReportsNeverReachAPrompt) {
  const Detection none = Detect(false, {{Event::kTime, 2s}});
  EXPECT_EQ(none.late, 2);
  // The first report is complete and counts; the second is cut off after "\x1b[1", so it is still
  // owed when the probe gives up at 1s.
  const Detection one =
      Detect(false, {{Event::kData, 500ms, "\x1b[1;1R\x1b[1"}, {Event::kTime, 2s}});
  EXPECT_EQ(one.late, 1);

  CharsetDetector detector(false, Time{});
  detector.Expire(1s);
  ASSERT_TRUE(detector.Done());
  std::string out;
  // The report is split over two calls, so the filter has to hold "\x1b[1;" back until "1R"
  // completes it. The arrow key begins with the same two bytes and still passes.
  detector.Filter("a\x1b[1;", out);
  detector.Filter("1Rb\x1b[A", out);
  EXPECT_EQ(out, "ab\x1b[A");
  EXPECT_EQ(detector.LateAnswers(), 1);
  // The first report here is the last one owed and is swallowed. The second passes, since by then
  // nothing is owed and it could be a key. Filter appends, so out still begins with the earlier
  // bytes.
  detector.Filter("\x1b[1;2Rc\x1b[1;3R", out);
  EXPECT_EQ(out, "ab\x1b[Ac\x1b[1;3R");
  EXPECT_EQ(detector.LateAnswers(), 0);

  // A detection that got its answers owes none: the caller's bytes pass untouched.
  CharsetDetector answered(false, Time{});
  answered.Received("\x1b[1;1R\x1b[1;2R");
  ASSERT_TRUE(answered.Done());
  std::string passed;
  answered.Filter("\x1b[1;2R", passed);
  EXPECT_EQ(passed, "\x1b[1;2R");
}

// Walks the two bounds of a telnet detection: 1s for the terminal type, then 1s more for the
// probe. Expiring at 999ms changes nothing, and once done there is no deadline left to wake for.
TEST(CharsetDetector, WaitsOnlyUntilItsDeadline) {
  CharsetDetector detector(true, Time{});
  EXPECT_EQ(detector.Deadline(), Time{1s});
  detector.Expire(999ms);
  EXPECT_FALSE(detector.Done());
  EXPECT_EQ(detector.TakeOutput(), "");
  detector.Expire(1s);
  EXPECT_EQ(detector.TakeOutput(), kProbe);
  EXPECT_EQ(detector.Deadline(), Time{2s});
  detector.Expire(2s);
  EXPECT_TRUE(detector.Done());
  EXPECT_EQ(detector.Deadline(), std::nullopt);
}

}  // namespace
}  // namespace dankmire
