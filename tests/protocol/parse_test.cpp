// The protocol language: what each kind of step reads as, how blocks and
// stops nest, and the line:column message of each malformed text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/parse.h"

namespace kivra::internal::protocol {
namespace {

// Returns a reference into the protocol, so the protocol must outlive it: callers keep it in a
// variable or finish with the step in the same expression. An empty body makes at() throw, and
// std::get throws when the item is a Repeat block, so a wrong parse fails the test instead of
// reading a bad object.
const Step& OnlyStep(const Protocol& p) {
  EXPECT_EQ(p.body.size(), 1u);
  return std::get<Step>(p.body.at(0).item);
}

// Turns conditions into their text, so a whole list can be compared in one line and a failure
// prints readably.
std::vector<std::string> Conditions(const std::vector<Condition>& conditions) {
  std::vector<std::string> out;
  for (const auto& c : conditions) out.push_back(Describe(c));
  return out;
}

struct StepCase {
  const char* text;
  StepKind kind;
  // 1 for Discharge, -1 for Charge, 0 for steps whose wording gives no direction, such as Hold and
  // Rest.
  int direction;
  double setpoint;
  Unit unit;
  // One step is a millisecond, so "10 s" is 10'000 and "2.5h" is 2.5 * 3600 * 1000 = 9'000'000.
  // Zero means that the text has no 'for'.
  int64_t durationSteps;
  // Conditions in the order of the text. A bare limit has its comparison filled in: a voltage
  // becomes V <= on Discharge and V >= on Charge, and a current on Hold becomes |I| <=.
  std::vector<std::string> until;
};

class OneStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(OneStep, ReadsAs) {
  const StepCase& c = GetParam();
  const Protocol p = ParseProtocol(c.text);
  const Step& s = OnlyStep(p);
  EXPECT_EQ(s.kind, c.kind);
  EXPECT_EQ(s.direction, c.direction);
  // Rest and Run have no setpoint, so the 0 and kAmp in their rows only fill the fields and are
  // not compared.
  if (c.kind != StepKind::kRest && c.kind != StepKind::kCycle) {
    // Power is converted to watts, so 5 kW reads as 5000. A C-rate written as a fraction is not
    // converted: c/2 keeps the value 2 and is told apart from 2C by its unit, kCRateDivisor.
    EXPECT_EQ(s.setpoint.value, c.setpoint);
    EXPECT_EQ(s.setpoint.unit, c.unit);
  }
  EXPECT_EQ(s.duration_steps, c.durationSteps);
  EXPECT_EQ(Conditions(s.until), c.until);
  // The step keeps its source text as written, case included, without the leading spaces that one
  // of the cases has.
  EXPECT_EQ(s.text, std::string(c.text).substr(std::string(c.text).find_first_not_of(' ')));
  EXPECT_TRUE(p.stops.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OneStep,
    ::testing::Values(
        StepCase{"Discharge at 1C for 30 min or until 3.0 V/cell", StepKind::kCurrent, 1, 1,
                 Unit::kCRate, 1'800'000, {"V <= 3.0 V/cell"}},
        StepCase{"Charge at 4 A until 3.5 V/cell", StepKind::kCurrent, -1, 4, Unit::kAmp, 0,
                 {"V >= 3.5 V/cell"}},
        StepCase{"Hold at 3.5 V/cell until C/20", StepKind::kVoltage, 0, 3.5,
                 Unit::kVoltPerCell, 0, {"|I| <= C/20"}},
        StepCase{"Discharge at 5 kW for 10 s", StepKind::kPower, 1, 5000, Unit::kWatt, 10'000,
                 {}},
        StepCase{"Rest for 1 h", StepKind::kRest, 0, 0, Unit::kAmp, 3'600'000, {}},
        // Case does not matter; units may touch their numbers; the ends come
        // in either order and 'or' joins them.
        StepCase{"  charge AT c/2 until V >= 28.4V or T > 45 C or for 2.5h", StepKind::kCurrent,
                 -1, 2, Unit::kCRateDivisor, 9'000'000, {"V >= 28.4V", "T > 45 C"}},
        StepCase{"Discharge at 250 W until 2.9 V/cell or |I| > 12 A", StepKind::kPower, 1, 250,
                 Unit::kWatt, 0, {"V <= 2.9 V/cell", "|I| > 12 A"}},
        StepCase{"Hold at 28 V for 90 s or until 0.1 A", StepKind::kVoltage, 0, 28, Unit::kVolt,
                 90'000, {"|I| <= 0.1 A"}},
        StepCase{"Rest until time >= 90 min or SOC <= 5 % or I < -0.5C", StepKind::kRest, 0, 0,
                 Unit::kAmp, 0, {"time >= 90 min", "SOC <= 5 %", "I < -0.5C"}},
        StepCase{"Discharge at 0.25 C for 1500 ms", StepKind::kCurrent, 1, 0.25, Unit::kCRate,
                 1'500, {}}));

TEST(ProtocolText, ValuesInModelUnits) {
  const Protocol p = ParseProtocol("Rest until SOC < 5 % or temperature >= 60 C or time > 2 h");
  const Step& s = OnlyStep(p);
  ASSERT_EQ(s.until.size(), 3u);
  // The percentage is stored as a fraction, 5 % as 0.05.
  EXPECT_EQ(s.until[0].threshold.value, 0.05);
  EXPECT_EQ(s.until[0].threshold.unit, Unit::kFraction);
  EXPECT_EQ(s.until[1].threshold.value, 60.0);
  EXPECT_EQ(s.until[1].threshold.unit, Unit::kCelsius);
  // Time thresholds are in seconds, 2 h being 7200, unlike step durations, which count
  // milliseconds.
  EXPECT_EQ(s.until[2].threshold.value, 7200.0);
  EXPECT_EQ(s.until[2].threshold.unit, Unit::kSecond);
}

// Lines, ';', comments, nested blocks and stops placed anywhere at the top.
TEST(ProtocolText, BlocksStopsAndPositions) {
  // The last two arguments are the name used for the source and the directory that relative cycle
  // files start from.
  const Protocol p = ParseProtocol(
      "# capacity check\n"
      "Stop when SOC < 0.05 or T > 60 C\n"
      "Charge at C/2 until 3.55 V/cell; Hold at 3.55 V/cell until C/20\n"
      "\n"
      "Repeat 2 times {\n"
      "  Discharge at 1C until 3.0 V/cell   # cut-off\n"
      "  Repeat 3 { Discharge at 2C for 10 s; Rest for 40 s }\n"
      "}\n"
      "Run cycles/urban.csv for 60 s\n"
      "Stop if time >= 10 h\n",
      "check.txt", "/data");
  EXPECT_EQ(p.source, "check.txt");
  // Both Stop lines end up in one list, in text order, although one is near the start and the
  // other at the end. Either 'when' or 'if' may follow Stop.
  EXPECT_EQ(Conditions(p.stops),
            (std::vector<std::string>{"SOC < 0.05", "T > 60 C", "time >= 10 h"}));
  // Charge, Hold, Repeat and Run. Stop lines are not part of the body, and the steps within a
  // Repeat belong to its own body.
  ASSERT_EQ(p.body.size(), 4u);
  const Step& hold = std::get<Step>(p.body[1].item);
  EXPECT_EQ(hold.kind, StepKind::kVoltage);
  EXPECT_EQ(hold.pos.line, 3);
  // Columns count from 1. "Charge at C/2 until 3.55 V/cell; " takes 33 characters, so Hold begins
  // at 34.
  EXPECT_EQ(hold.pos.column, 34);
  EXPECT_EQ(hold.text, "Hold at 3.55 V/cell until C/20");

  const RepeatBlock& outer = std::get<RepeatBlock>(p.body[2].item);
  EXPECT_EQ(outer.count, 2);
  // Comment lines and blank lines count towards the line number.
  EXPECT_EQ(outer.pos.line, 5);
  ASSERT_EQ(outer.body.size(), 2u);
  // The text of a step ends at its last word, without the spaces and the comment that follow.
  EXPECT_EQ(std::get<Step>(outer.body[0].item).text, "Discharge at 1C until 3.0 V/cell");
  const RepeatBlock& inner = std::get<RepeatBlock>(outer.body[1].item);
  EXPECT_EQ(inner.count, 3);
  ASSERT_EQ(inner.body.size(), 2u);
  EXPECT_EQ(std::get<Step>(inner.body[1].item).text, "Rest for 40 s");
  EXPECT_EQ(std::get<Step>(inner.body[1].item).pos.column, 40);

  const Step& run = std::get<Step>(p.body[3].item);
  EXPECT_EQ(run.kind, StepKind::kCycle);
  EXPECT_EQ(run.cycle_text, "cycles/urban.csv");
  // The name is kept as written in cycle_text, while cycle_path has the base directory put in
  // front.
  EXPECT_EQ(run.cycle_path, std::filesystem::path("/data/cycles/urban.csv"));
  EXPECT_EQ(run.duration_steps, 60'000);
}

TEST(ProtocolText, RunNamesAFile) {
  // Quotes allow spaces in the file name and are not part of it.
  EXPECT_EQ(OnlyStep(ParseProtocol("Run \"my cycles/a b.csv\" until SOC < 0.3")).cycle_text,
            "my cycles/a b.csv");
  const Protocol p = ParseProtocol("Run /abs/c.csv", "p.txt", "/base");
  const Step& s = OnlyStep(p);
  // An absolute path ignores the base directory. Without a base directory, as in the last check, a
  // relative name stays relative.
  EXPECT_EQ(s.cycle_path, std::filesystem::path("/abs/c.csv"));
  // Run needs no ending of its own, unlike Discharge. A duration of 0 says that none was given.
  EXPECT_EQ(s.duration_steps, 0);
  EXPECT_EQ(OnlyStep(ParseProtocol("Run c.csv")).cycle_path, std::filesystem::path("c.csv"));
}

// The shipped examples stay valid protocols.
TEST(ProtocolText, ExamplesParse) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(KIVRA_SOURCE_DIR "/examples/protocols")) {
    SCOPED_TRACE(entry.path().string());
    // A text that does not parse throws here and fails the test; the trace above tells which file
    // it was.
    const Protocol p = ReadProtocolFile(entry.path());
    EXPECT_FALSE(p.body.empty());
    ++files;
  }
  // Without this check an empty directory would pass, since the loop would have nothing to look
  // at.
  EXPECT_GE(files, 2);
}

// Puts one Rest step inside the given number of blocks. The opening and closing texts are
// parameters so that the same nesting can be laid out on one line or over many.
std::string NestedRepeats(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += "Rest for 1 s";
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Repeat blocks nest to a fixed depth; one more is refused at its place,
// however deep the text goes on.
TEST(ProtocolText, RepeatNestingHasALimit) {
  // The place is that of the 33rd Repeat. Laid out over lines, each block opens on a line of its
  // own, which gives 33:1. On one line each "Repeat 2 { " takes 11 characters, so the 33rd starts
  // at column 32 * 11 + 1 = 353. The text with 10000 blocks must be refused at the same place,
  // without following the nesting to its end.
  const struct {
    int depth;
    bool oneLine;
    const char* message;  // nullptr: parses
  } cases[] = {
      {kMaxRepeatNesting, false, nullptr},
      {kMaxRepeatNesting + 1, false, "protocol:33:1: expected at most 32 Repeat blocks inside "
                                     "one another, found one more"},
      {kMaxRepeatNesting + 1, true, "protocol:1:353: expected at most 32 Repeat blocks inside "
                                    "one another, found one more"},
      {10000, false, "protocol:33:1: expected at most 32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string text = c.oneLine ? NestedRepeats(c.depth, "Repeat 2 { ", " }")
                                       : NestedRepeats(c.depth, "Repeat 1 {\n", "\n}");
    if (c.message == nullptr) {
      const Protocol p = ParseProtocol(text);
      const std::vector<Node>* body = &p.body;
      // Goes down one block per turn, so after 32 turns it stands at the innermost body, which
      // holds the Rest step. std::get throws if a level holds anything but a Repeat.
      for (int i = 0; i < c.depth; ++i) body = &std::get<RepeatBlock>(body->front().item).body;
      EXPECT_EQ(std::get<Step>(body->front().item).text, "Rest for 1 s");
      continue;
    }
    try {
      ParseProtocol(text);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "parsed";
    } catch (const SyntaxError& e) {
      // Compares only as many characters as the case gives, which lets the last one leave out the
      // end of the message.
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.message)), c.message);
    }
  }
}

struct BadCase {
  const char* text;
  // The prefix is the source name used when the caller gives none. The rest starts with line and
  // column, both counted from 1.
  const char* message;  // what() after "protocol:"
};

class Malformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(Malformed, SaysWhereAndWhat) {
  try {
    ParseProtocol(GetParam().text);
    FAIL() << "parsed: " << GetParam().text;
  } catch (const SyntaxError& e) {
    // The whole text is compared, so both the place and the wording are fixed by the table.
    EXPECT_EQ(std::string(e.what()), std::string("protocol:") + GetParam().message);
  }
}

// The position is where the unexpected piece begins, not where the step does. In "Discharge at 2
// A" the input ends after 16 characters, so the end is reported at column 17. A number and its
// unit are separate pieces: "Discharge 1C" complains about '1' alone. The C/0 case follows two
// good steps and points at the 0 itself, column 74. The last two cases hold a character of two
// bytes: it is quoted whole, and joined to the 's' it makes one word that is not a time unit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Malformed,
    ::testing::Values(
        BadCase{"", "1:1: expected a step (Discharge, Charge, Hold, Rest, Run, Repeat or Stop), "
                    "found end of input"},
        BadCase{"# only a comment\n\n", "3:1: expected a step (Discharge, Charge, Hold, Rest, "
                                        "Run, Repeat or Stop), found end of input"},
        BadCase{"Rest for 1 h\nDischarge 1C until 3.0 V/cell", "2:11: expected 'at', found '1'"},
        BadCase{"Walk for 1 h", "1:1: expected a step (Discharge, Charge, Hold, Rest, Run, "
                                "Repeat or Stop), found 'Walk'"},
        BadCase{"Discharge at 1 for 30 min",
                "1:16: expected a unit after '1': A, C, W or kW, found 'for'"},
        BadCase{"Discharge at -2 A for 1 s",
                "1:14: expected a current (A or C-rate) or a power (W or kW) above zero, found "
                "'-2'"},
        BadCase{"Discharge at 2 A", "1:17: expected 'for' or 'until' (a Discharge step needs an "
                                    "end), found end of input"},
        BadCase{"Rest for 30 mins", "1:13: expected a time unit after '30': ms, s, min or h, "
                                    "found 'mins'"},
        BadCase{"Rest for 0.0001 s", "1:10: expected a duration from 1 ms to about 285 000 "
                                     "years, found '0.0001 s'"},
        BadCase{"Charge at 1C until 3.5 V/cel",
                "1:26: expected 'cell' after 'V/', found 'cel'"},
        BadCase{"Charge at 1C until 3.5", "1:23: expected a unit after '3.5': V or V/cell, A or "
                                          "C, found end of input"},
        BadCase{"Rest until 3.3 V/cell",
                "1:12: expected V <= or V >= before the voltage (only a Discharge or Charge step "
                "knows which way a bare voltage limit goes)"},
        BadCase{"Rest until V = 3.3 V", "1:14: expected a comparison (<, <=, > or >=), found '='"},
        BadCase{"Rest until SOC < half", "1:18: expected a state of charge (a fraction such as "
                                         "0.05, or 5 %), found 'half'"},
        BadCase{"Hold at 3.5 V/cell until C 20", "1:28: expected '/' after 'C' (a C-rate such as "
                                                "C/20), found '20'"},
        BadCase{"Hold at 3.5 A for 1 h",
                "1:13: expected a voltage unit after '3.5': V or V/cell, found 'A'"},
        BadCase{"Charge at 1C for 1 h for 2 h", "1:22: expected one 'for' per step, found 'for'"},
        BadCase{"Rest for 1 h Rest for 1 h",
                "1:14: expected ';' or a line end after the step, found 'Rest'"},
        BadCase{"Repeat 0 { Rest for 1 s }", "1:8: expected a repeat count (a whole number from 1 "
                                             "to 1000000000), found '0'"},
        BadCase{"Repeat 2.5 { Rest for 1 s }", "1:8: expected a repeat count (a whole number "
                                               "from 1 to 1000000000), found '2.5'"},
        BadCase{"Repeat 3 Rest for 1 s", "1:10: expected '{' to open the steps to repeat, found "
                                         "'Rest'"},
        BadCase{"Repeat 3 {\n  Rest for 1 s\n", "3:1: expected '}' to close the Repeat at 1:1, "
                                                "found end of input"},
        BadCase{"Repeat 3 { }", "1:12: expected a step (Discharge, Charge, Hold, Rest, Run, "
                                "Repeat or Stop), found '}'"},
        BadCase{"Rest for 1 s\n}", "2:1: expected a step (Discharge, Charge, Hold, Rest, Run, "
                                   "Repeat or Stop), found '}'"},
        BadCase{"Repeat 2 {\n  Stop when SOC < 0.1\n}",
                "2:3: expected a step, found 'Stop' inside Repeat (a Stop line applies to the "
                "whole protocol: put it outside every Repeat)"},
        BadCase{"Stop SOC < 0.1", "1:6: expected 'when' after 'Stop', found 'SOC'"},
        BadCase{"Stop when 3.0 V/cell", "1:11: expected a condition (V, I, |I|, SOC, T or time "
                                        "and a comparison), found '3.0'"},
        BadCase{"Discharge at 1C until |I > 1 A", "1:26: expected '|' after '|I', found '>'"},
        BadCase{"Rest for 1 s or 5 s", "1:17: expected 'for' or 'until' after 'or', found '5'"},
        BadCase{"Run", "1:4: expected a cycle file name after 'Run', found end of input"},
        BadCase{"Run \"cycle.csv", "1:5: expected a closing '\"' after the cycle file name"},
        BadCase{"Rest for 1 s; Charge at 2 A until 3.6 V/cell; Hold at 3.6 V/cell until C/0",
                "1:74: expected the divisor of a C-rate such as C/20 above zero, found '0'"},
        BadCase{"Discharge at 1C until 3.0 V/cell or", "1:36: expected a condition (V, I, |I|, "
                                                       "SOC, T or time and a comparison, or a "
                                                       "voltage or current to stop at), found "
                                                       "end of input"},
        BadCase{"Rest for 1 s\xC2\xB0", "1:12: expected a time unit after '1': ms, s, min or h, "
                                        "found 's\xC2\xB0'"},
        BadCase{"Rest for 1 s \xC2\xB0", "1:14: expected ';' or a line end after the step, "
                                         "found '\xC2\xB0'"}));

}  // namespace
}  // namespace kivra::internal::protocol
