// Recursive-descent reader of the protocol language. Every error names the
// line and column of the offending token, what was expected there and what
// was found.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kivra/kivra.h"
#include "model/step_size.h"
#include "protocol/parse.h"
#include "protocol/lexer.h"

namespace kivra::internal::protocol {

SyntaxError::SyntaxError(const std::string& source, SourcePos pos, const std::string& message)
    : std::runtime_error(source + ":" + std::to_string(pos.line) + ":" +
                         std::to_string(pos.column) + ": " + message),
      pos_(pos),
      message_(message) {}

namespace {

constexpr const char* kStepWords = "a step (Discharge, Charge, Hold, Rest, Run, Repeat or Stop)";

// Compares without regard to ASCII case. Only the token is folded, so word must be given in lower
// case: "kW" and "KW" both match "kw", but nothing with a capital would match "kW".
bool Is(const Token& t, std::string_view word) {
  if (t.kind != TokenKind::kWord || t.text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = t.text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

bool IsAny(const Token& t, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (Is(t, w)) return true;
  }
  return false;
}

// Reads one protocol through a single lexer. Parse calls ParseStatements, which hands each
// statement to ParseStatement and from there to the method for its keyword; ParseRepeat calls
// ParseStatements again for its body. Methods peek at a token, check it and only then take it, so
// an error points at the token that did not fit. An error leaves by exception, so no method has to
// return a partly read step.
class Parser {
 public:
  Parser(std::string_view text, const std::string& source, const std::filesystem::path& baseDir)
      : lexer_(text), source_(source), baseDir_(baseDir) {}

  Protocol Parse() {
    Protocol p;
    p.source = source_;
    // Lets ParseStop add conditions from wherever the Stop line stands. The pointer is to a local,
    // so it may be used only while Parse is running.
    protocol_ = &p;
    ParseStatements(p.body, nullptr);
    // Stop lines go to p.stops and not to the body, so a text with nothing but Stop lines is
    // refused here as well.
    if (p.body.empty()) {
      Fail(lexer_.Peek(), std::string("expected ") + kStepWords);
    }
    return p;
  }

 private:
  [[noreturn]] void Fail(SourcePos pos, const std::string& message) {
    throw SyntaxError(source_, pos, message);
  }
  [[noreturn]] void Fail(const Token& at, const std::string& expected) {
    Fail(at.pos, expected + ", found " + Found(at));
  }

  bool IsSeparator(const Token& t) {
    return t.kind == TokenKind::kNewline || t.kind == TokenKind::kSemicolon;
  }

  // Statements up to the end of the text, or up to the '}' that closes the
  // block opened by `block` (left for the caller).
  void ParseStatements(std::vector<Node>& out, const RepeatBlock* block) {
    for (;;) {
      while (IsSeparator(lexer_.Peek())) lexer_.Next();
      // This reference points into the lexer's lookahead slot, which the next call to Next clears.
      // It must not be used after ParseStatement.
      const Token& t = lexer_.Peek();
      if (t.kind == TokenKind::kEnd) {
        if (block != nullptr) {
          Fail(t, "expected '}' to close the Repeat at " + std::to_string(block->pos.line) + ":" +
                      std::to_string(block->pos.column));
        }
        return;
      }
      if (t.kind == TokenKind::kCloseBrace) {
        if (block == nullptr) Fail(t, std::string("expected ") + kStepWords);
        return;
      }
      ParseStatement(out, block != nullptr);
      const Token& after = lexer_.Peek();
      // A '}' may follow a step directly inside a block, as in "{ Rest for 1 s }". At the top
      // level the same brace is an error.
      if (IsSeparator(after) || after.kind == TokenKind::kEnd ||
          (block != nullptr && after.kind == TokenKind::kCloseBrace)) {
        continue;
      }
      Fail(after, "expected ';' or a line end after the step");
    }
  }

  void ParseStatement(std::vector<Node>& out, bool nested) {
    // A copy, because Next empties the lookahead slot while first is still needed for the step's
    // position and text.
    const Token first = lexer_.Peek();
    if (IsAny(first, {"discharge", "charge"})) {
      lexer_.Next();
      out.push_back(Node{ParseDrive(first, Is(first, "discharge") ? 1 : -1)});
    } else if (Is(first, "hold")) {
      lexer_.Next();
      out.push_back(Node{ParseHold(first)});
    } else if (Is(first, "rest")) {
      lexer_.Next();
      Step s;
      s.kind = StepKind::kRest;
      ParseEnds(s, first);
      Finish(s, first);
      out.push_back(Node{std::move(s)});
    } else if (Is(first, "run")) {
      lexer_.Next();
      out.push_back(Node{ParseRun(first)});
    } else if (Is(first, "repeat")) {
      lexer_.Next();
      out.push_back(Node{ParseRepeat(first)});
    } else if (Is(first, "stop")) {
      // Checked before the word is taken. A stop condition applies to every step, so accepting it
      // inside a block would suggest a narrower reach than it has.
      if (nested) {
        Fail(first.pos,
             "expected a step, found 'Stop' inside Repeat (a Stop line applies to the whole "
             "protocol: put it outside every Repeat)");
      }
      lexer_.Next();
      ParseStop();
    } else {
      Fail(first, std::string("expected ") + kStepWords);
    }
  }

  // Call this after the step's last token has been taken, since the text runs from the keyword to
  // LastEnd. "Rest for 1 h  # cool down" gives the text "Rest for 1 h".
  void Finish(Step& s, const Token& first) {
    s.pos = first.pos;
    s.text = std::string(lexer_.Slice(first.begin, lexer_.LastEnd()));
  }

  // Call this right after the unit has been taken, because the text ends at the last token taken.
  // The value may be converted while the text stays as written.
  Amount MakeAmount(double value, Unit unit, const Token& first) {
    return Amount{value, unit, std::string(lexer_.Slice(first.begin, lexer_.LastEnd()))};
  }

  // A number that must be finite and above zero.
  Token ExpectPositive(const std::string& what) {
    const Token t = lexer_.Peek();
    if (t.kind != TokenKind::kNumber) Fail(t, "expected " + what);
    // The token is only peeked until it passes, so both messages point at the number itself.
    if (!(t.number > 0.0) || !std::isfinite(t.number)) {
      Fail(t, "expected " + what + " above zero");
    }
    return lexer_.Next();
  }

  // After "Discharge at" / "Charge at": 2 A, 1C, 0.5 C, C/20, 500 W, 5 kW.
  Step ParseDrive(const Token& first, int direction) {
    Step s;
    s.direction = direction;
    ExpectWord("at");
    const std::string what = "a current (A or C-rate) or a power (W or kW)";
    const Token v = lexer_.Peek();
    // A leading C can only start the divisor form, C/20. In "0.5 C" the number comes first and the
    // C is read below as its unit.
    if (Is(v, "c")) {
      s.kind = StepKind::kCurrent;
      s.setpoint = ParseCRateDivisor();
    } else {
      const Token number = ExpectPositive(what);
      const Token unit = lexer_.Peek();
      if (Is(unit, "a")) {
        s.kind = StepKind::kCurrent;
        lexer_.Next();
        s.setpoint = MakeAmount(number.number, Unit::kAmp, number);
      } else if (Is(unit, "c")) {
        s.kind = StepKind::kCurrent;
        lexer_.Next();
        s.setpoint = MakeAmount(number.number, Unit::kCRate, number);
      } else if (Is(unit, "w")) {
        s.kind = StepKind::kPower;
        lexer_.Next();
        s.setpoint = MakeAmount(number.number, Unit::kWatt, number);
      } else if (Is(unit, "kw")) {
        s.kind = StepKind::kPower;
        lexer_.Next();
        // Power is kept in watts: "5 kW" gives the value 5000 and the text "5 kW".
        s.setpoint = MakeAmount(number.number * 1000.0, Unit::kWatt, number);
      } else {
        Fail(unit, "expected a unit after '" + std::string(number.text) + "': A, C, W or kW");
      }
    }
    ParseEnds(s, first);
    Finish(s, first);
    return s;
  }

  // "C/20": the current capacity_Ah / 20.
  Amount ParseCRateDivisor() {
    const Token c = lexer_.Next();
    if (lexer_.Peek().kind != TokenKind::kSlash) {
      Fail(lexer_.Peek(), "expected '/' after 'C' (a C-rate such as C/20)");
    }
    lexer_.Next();
    const Token divisor = ExpectPositive("the divisor of a C-rate such as C/20");
    // The divisor is stored as written, so "C/20" has the value 20, not 0.05. The unit tells the
    // reader of the amount to divide by it.
    return MakeAmount(divisor.number, Unit::kCRateDivisor, c);
  }

  Step ParseHold(const Token& first) {
    // direction stays 0 for a Hold, so ParseBareLimit refuses a bare voltage after 'until'. A bare
    // current such as C/20 is still accepted.
    Step s;
    s.kind = StepKind::kVoltage;
    ExpectWord("at");
    s.setpoint = ParseVoltage(ExpectPositive("a voltage (V or V/cell)"));
    ParseEnds(s, first);
    Finish(s, first);
    return s;
  }

  // The unit after a voltage's number: V or V/cell.
  Amount ParseVoltage(const Token& number) {
    const Token unit = lexer_.Peek();
    if (!Is(unit, "v")) {
      Fail(unit, "expected a voltage unit after '" + std::string(number.text) + "': V or V/cell");
    }
    lexer_.Next();
    // The lexer splits "V/cell" into a word, a slash and a word, so the slash decides between pack
    // volts and volts per cell.
    if (lexer_.Peek().kind == TokenKind::kSlash) {
      lexer_.Next();
      const Token cell = lexer_.Peek();
      if (!Is(cell, "cell")) Fail(cell, "expected 'cell' after 'V/'");
      lexer_.Next();
      return MakeAmount(number.number, Unit::kVoltPerCell, number);
    }
    return MakeAmount(number.number, Unit::kVolt, number);
  }

  Step ParseRun(const Token& first) {
    Step s;
    s.kind = StepKind::kCycle;
    // HerePos skips blanks without scanning a token. A Peek here would move the lexer past the
    // first piece of the file name, and ReadPath would then start too late.
    const SourcePos at = lexer_.HerePos();
    const Token path = lexer_.ReadPath();
    if (path.kind == TokenKind::kEnd) {
      // path.begin is where the name should start, so a quote there means the name was opened but
      // not closed on its line. At the end of the text the slice is empty and the other message is
      // used.
      const bool openQuote = lexer_.Slice(path.begin, path.begin + 1) == "\"";
      Fail(at, openQuote ? "expected a closing '\"' after the cycle file name"
                         : "expected a cycle file name after 'Run', found " +
                               Found(lexer_.Peek()));
    }
    s.cycle_text = std::string(path.text);
    const std::filesystem::path written(s.cycle_text);
    // A relative name is joined to the protocol's folder. With no folder given it stays as written
    // and so depends on the working directory.
    s.cycle_path = written.is_absolute() || baseDir_.empty() ? written : baseDir_ / written;
    // A Run step may go without an end. duration_steps then stays 0, and the length comes from the
    // cycle file.
    ParseEnds(s, first, /*endRequired=*/false);
    Finish(s, first);
    return s;
  }

  RepeatBlock ParseRepeat(const Token& first) {
    // repeatDepth_ counts the blocks already open, so with 32 open the 33rd is refused. This also
    // bounds the recursion between ParseStatements and ParseRepeat, and with it the stack a text
    // can use.
    if (repeatDepth_ == kMaxRepeatNesting) {
      Fail(first.pos, "expected at most " + std::to_string(kMaxRepeatNesting) +
                          " Repeat blocks inside one another, found one more");
    }
    RepeatBlock block;
    block.pos = first.pos;
    const Token count = lexer_.Peek();
    // The range check comes before the cast to int64_t, and the floor comparison refuses
    // fractions: "2.5" fails, while "1e3" is read as 1000.
    if (count.kind != TokenKind::kNumber || count.number < 1.0 || count.number > 1e9 ||
        count.number != std::floor(count.number)) {
      Fail(count, "expected a repeat count (a whole number from 1 to 1000000000)");
    }
    lexer_.Next();
    block.count = static_cast<int64_t>(count.number);
    // "times" is optional, and line ends may stand before the brace. A ';' may not, since only
    // newlines are skipped.
    if (Is(lexer_.Peek(), "times")) lexer_.Next();
    while (lexer_.Peek().kind == TokenKind::kNewline) lexer_.Next();
    if (lexer_.Peek().kind != TokenKind::kOpenBrace) {
      Fail(lexer_.Peek(), "expected '{' to open the steps to repeat");
    }
    lexer_.Next();
    ++repeatDepth_;
    // With a block given, this returns only when '}' is the next token, still unread. The
    // empty-body error can therefore point at the brace, which is taken afterwards.
    ParseStatements(block.body, &block);
    --repeatDepth_;
    if (block.body.empty()) Fail(lexer_.Peek(), std::string("expected ") + kStepWords);
    lexer_.Next();  // the closing brace
    return block;
  }

  void ParseStop() {
    const Token when = lexer_.Peek();
    if (!IsAny(when, {"when", "if"})) Fail(when, "expected 'when' after 'Stop'");
    lexer_.Next();
    for (;;) {
      // The null step makes ParseCondition refuse bare limits such as "3.0 V", because a global
      // stop has no direction to read them by.
      protocol_->stops.push_back(ParseCondition(nullptr));
      if (!Is(lexer_.Peek(), "or")) break;
      lexer_.Next();
    }
  }

  void ExpectWord(std::string_view word) {
    const Token t = lexer_.Peek();
    if (!Is(t, word)) Fail(t, "expected '" + std::string(word) + "'");
    lexer_.Next();
  }

  // "for DURATION" and "until CONDITION or ...", in either order, joined by
  // an optional "or".
  void ParseEnds(Step& s, const Token& first, bool endRequired = true) {
    bool haveFor = false;
    bool haveUntil = false;
    for (;;) {
      const Token t = lexer_.Peek();
      if (Is(t, "for")) {
        if (haveFor) Fail(t, "expected one 'for' per step");
        lexer_.Next();
        ParseDurationInto(s);
        haveFor = true;
      } else if (Is(t, "until")) {
        if (haveUntil) Fail(t, "expected one 'until' per step (join conditions with 'or')");
        lexer_.Next();
        haveUntil = true;
        s.until.push_back(ParseCondition(&s));
        // "or" goes on with another condition, or with a 'for' or 'until'.
        while (Is(lexer_.Peek(), "or")) {
          lexer_.Next();
          const Token n = lexer_.Peek();
          if (Is(n, "for") || Is(n, "until")) break;
          s.until.push_back(ParseCondition(&s));
        }
        // The inner loop stops either at a token that is not "or" or at a 'for' or 'until' after
        // one, so the outer loop has to look at the next token afresh.
        continue;
      } else if (Is(t, "or") && (haveFor || haveUntil)) {
        lexer_.Next();
        const Token n = lexer_.Peek();
        if (!Is(n, "for") && !Is(n, "until")) Fail(n, "expected 'for' or 'until' after 'or'");
        continue;
      } else {
        break;
      }
    }
    if (endRequired && !haveFor && !haveUntil) {
      Fail(lexer_.Peek(), "expected 'for' or 'until' (a " + std::string(first.text) +
                              " step needs an end)");
    }
  }

  void ParseDurationInto(Step& s) {
    // Kept so that a range error can point at the number after ParseDuration has moved on.
    const Token number = lexer_.Peek();
    const Amount d = ParseDuration();
    const double steps = SecondsToSteps(d.value);
    // ParseDuration does not check the sign or size, so zero, negative and too long durations are
    // caught here, before the cast to an integer. "30 min" is 1800 s, or 1 800 000 steps of 1 ms.
    if (!(steps >= 1.0) || steps > kMaxSteps) {
      Fail(number.pos,
           "expected a duration from 1 ms to about 285 000 years, found '" + d.text + "'");
    }
    s.duration_steps = static_cast<int64_t>(steps);
    s.duration_text = d.text;
  }

  // A number of ms, s, min or h.
  Amount ParseDuration() {
    const Token number = lexer_.Peek();
    if (number.kind != TokenKind::kNumber) {
      Fail(number, "expected a duration (a number and s, min or h)");
    }
    lexer_.Next();
    const Token unit = lexer_.Peek();
    double scale = 0.0;
    if (IsAny(unit, {"s", "sec", "second", "seconds"})) {
      scale = 1.0;
    } else if (IsAny(unit, {"min", "minute", "minutes"})) {
      scale = 60.0;
    } else if (IsAny(unit, {"h", "hr", "hour", "hours"})) {
      scale = 3600.0;
    } else if (Is(unit, "ms")) {
      scale = 0.001;
    } else {
      Fail(unit, "expected a time unit after '" + std::string(number.text) + "': ms, s, min or h");
    }
    lexer_.Next();
    // The value is in seconds whatever unit was written: "1.5 h" gives 5400 and keeps "1.5 h" as
    // its text.
    return MakeAmount(number.number * scale, Unit::kSecond, number);
  }

  // A current for a condition: 2 A, -1.5 A, 1C, C/20.
  Amount ParseCurrent(bool allowNegative) {
    const std::string what = "a current (A or C-rate)";
    if (Is(lexer_.Peek(), "c")) return ParseCRateDivisor();
    const Token number = lexer_.Peek();
    if (number.kind != TokenKind::kNumber || !std::isfinite(number.number)) {
      Fail(number, "expected " + what);
    }
    if (!allowNegative && number.number < 0.0) Fail(number, "expected " + what + " of 0 or more");
    lexer_.Next();
    return ParseCurrentUnit(number);
  }

  Amount ParseCurrentUnit(const Token& number) {
    const Token unit = lexer_.Peek();
    if (Is(unit, "a")) {
      lexer_.Next();
      return MakeAmount(number.number, Unit::kAmp, number);
    }
    if (Is(unit, "c")) {
      lexer_.Next();
      return MakeAmount(number.number, Unit::kCRate, number);
    }
    Fail(unit, "expected a current unit after '" + std::string(number.text) + "': A or C");
  }

  Comparison ParseComparison() {
    const Token t = lexer_.Peek();
    Comparison c;
    switch (t.kind) {
      case TokenKind::kLess: c = Comparison::kLess; break;
      case TokenKind::kLessEqual: c = Comparison::kLessEqual; break;
      case TokenKind::kGreater: c = Comparison::kGreater; break;
      case TokenKind::kGreaterEqual: c = Comparison::kGreaterEqual; break;
      default: Fail(t, "expected a comparison (<, <=, > or >=)");
    }
    lexer_.Next();
    return c;
  }

  // QUANTITY OP VALUE, or within a step a bare voltage or current: a voltage
  // is the limit in the step's direction (V <= for Discharge, V >= for
  // Charge), a current is the magnitude the current falls to (|I| <=).
  // step is null for a global stop.
  Condition ParseCondition(const Step* step) {
    Condition c;
    const Token t = lexer_.Peek();
    c.pos = t.pos;
    const std::string expected =
        step != nullptr ? "expected a condition (V, I, |I|, SOC, T or time and a comparison, or "
                          "a voltage or current to stop at)"
                        : "expected a condition (V, I, |I|, SOC, T or time and a comparison)";
    if (IsAny(t, {"v", "voltage"})) {
      lexer_.Next();
      c.quantity = Quantity::kVoltage;
      c.comparison = ParseComparison();
      c.threshold = ParseVoltage(ExpectPositive("a voltage (V or V/cell)"));
    } else if (IsAny(t, {"i", "current"})) {
      lexer_.Next();
      c.quantity = Quantity::kCurrent;
      c.comparison = ParseComparison();
      c.threshold = ParseCurrent(/*allowNegative=*/true);
    } else if (t.kind == TokenKind::kBar) {
      lexer_.Next();
      const Token name = lexer_.Peek();
      if (!IsAny(name, {"i", "current"})) Fail(name, "expected 'I' after '|'");
      lexer_.Next();
      if (lexer_.Peek().kind != TokenKind::kBar) Fail(lexer_.Peek(), "expected '|' after '|I'");
      lexer_.Next();
      c.quantity = Quantity::kCurrentMagnitude;
      c.comparison = ParseComparison();
      c.threshold = ParseCurrent(/*allowNegative=*/false);
    } else if (Is(t, "soc")) {
      lexer_.Next();
      c.quantity = Quantity::kSoc;
      c.comparison = ParseComparison();
      const Token number = lexer_.Peek();
      if (number.kind != TokenKind::kNumber || !std::isfinite(number.number)) {
        Fail(number, "expected a state of charge (a fraction such as 0.05, or 5 %)");
      }
      lexer_.Next();
      double value = number.number;
      // SOC is stored as a fraction: "5 %" becomes 0.05, and "0.05" without a percent sign gives
      // the same value.
      if (lexer_.Peek().kind == TokenKind::kPercent) {
        lexer_.Next();
        value /= 100.0;
      }
      c.threshold = MakeAmount(value, Unit::kFraction, number);
    } else if (IsAny(t, {"t", "temp", "temperature"})) {
      lexer_.Next();
      c.quantity = Quantity::kTemperature;
      c.comparison = ParseComparison();
      const Token number = lexer_.Peek();
      if (number.kind != TokenKind::kNumber || !std::isfinite(number.number)) {
        Fail(number, "expected a temperature in degrees C");
      }
      lexer_.Next();
      // The unit is optional. The lexer counts bytes from 0x80 up as letters, so the degree sign
      // and the C arrive as one word. The literal is split because a 'c' straight after \xB0 would
      // be read as another hex digit.
      if (IsAny(lexer_.Peek(), {"c", "degc", "\xC2\xB0" "c"})) lexer_.Next();
      c.threshold = MakeAmount(number.number, Unit::kCelsius, number);
    } else if (Is(t, "time")) {
      lexer_.Next();
      c.quantity = Quantity::kTime;
      c.comparison = ParseComparison();
      c.threshold = ParseDuration();
    } else if (step != nullptr && (t.kind == TokenKind::kNumber || Is(t, "c"))) {
      ParseBareLimit(c, *step);
    } else {
      Fail(t, expected);
    }
    return c;
  }

  void ParseBareLimit(Condition& c, const Step& step) {
    const Token t = lexer_.Peek();
    // A number alone does not say whether it is a voltage or a current, so the unit behind it is
    // looked at before anything is taken.
    if (t.kind == TokenKind::kNumber && Is(PeekAfterNumber(), "v")) {
      if (step.direction == 0) {
        Fail(t.pos, "expected V <= or V >= before the voltage (only a Discharge or Charge step "
                    "knows which way a bare voltage limit goes)");
      }
      c.quantity = Quantity::kVoltage;
      // The limit lies where the step is heading: "Discharge ... until 3.0 V" means V <= 3.0, and
      // "Charge ... until 4.2 V" means V >= 4.2.
      c.comparison = step.direction > 0 ? Comparison::kLessEqual : Comparison::kGreaterEqual;
      c.threshold = ParseVoltage(ExpectPositive("a voltage (V or V/cell)"));
      return;
    }
    c.quantity = Quantity::kCurrentMagnitude;
    c.comparison = Comparison::kLessEqual;
    // The number is taken first so that the error points at the token where the unit should have
    // been.
    if (t.kind == TokenKind::kNumber && !IsAny(PeekAfterNumber(), {"a", "c"})) {
      lexer_.Next();
      Fail(lexer_.Peek(),
           "expected a unit after '" + std::string(t.text) + "': V or V/cell, A or C");
    }
    c.threshold = ParseCurrent(/*allowNegative=*/false);
  }

  // The token after the number now peeked (which it consumes only in a copy).
  Token PeekAfterNumber() {
    // The lexer holds only a view, offsets and one token, so a copy is cheap. Reading ahead in it
    // leaves the real lexer, with its peeked number, where it was.
    Lexer copy = lexer_;
    copy.Next();
    return copy.Peek();
  }

  Lexer lexer_;
  std::string source_;
  std::filesystem::path baseDir_;
  Protocol* protocol_ = nullptr;
  int repeatDepth_ = 0;  // Repeat blocks open around the statement being read
};

}  // namespace

Protocol ParseProtocol(std::string_view text, const std::string& source,
                       const std::filesystem::path& base_dir) {
  // The protocol keeps its names and step texts in its own strings, so the text may be freed once
  // this returns.
  return Parser(text, source, base_dir).Parse();
}

Protocol ReadProtocolFile(const std::filesystem::path& path) {
  const std::string cannotRead = "cannot read protocol file " + path.string() + ": ";
  std::error_code ec;
  // Some platforms open a directory as a stream and fail only on reading, so it is caught by name
  // first. With ec passed the check does not throw, and any other trouble shows up when the file
  // is opened.
  if (std::filesystem::is_directory(path, ec)) throw FileError(cannotRead + "Is a directory");
  // Cleared so that the message cannot report a reason left over from an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(cannotRead + (errno != 0 ? std::strerror(errno) : "cannot open"));
  std::ostringstream text;
  // For an empty file this sets failbit on text, not badbit on in, so the parser gets an empty
  // text and reports that it expected a step.
  text << in.rdbuf();
  if (in.bad()) throw FileError(cannotRead + "read error");
  // The temporary string lives until the call returns, which is as long as the lexer's views need
  // it. A path without a folder has an empty parent, so its Run names stay as written.
  return ParseProtocol(text.str(), path.string(), path.parent_path());
}

}  // namespace kivra::internal::protocol
