// Protocol text of any bytes: it parses, or it is refused with a position
// inside the text. Every parsed step's own text reads back as the same step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/parse.h"

namespace {

using namespace kivra::internal::protocol;

// Aborts instead of throwing, so a failed check cannot be caught by an exception handler, and
// unlike assert it still fires when NDEBUG is defined.
void Require(bool condition) {
  if (!condition) std::abort();
}

// NaN never equals itself, so two NaN values count as the same here; a plain == would reject them.
bool SameAmount(const Amount& a, const Amount& b) {
  return a.unit == b.unit && a.text == b.text &&
         (a.value == b.value || (a.value != a.value && b.value != b.value));
}

void CheckStep(const Step& s) {
  // Apart from a cycle step, a step needs a way to end: a duration of at least one step or an
  // until condition.
  Require(s.kind == StepKind::kCycle || s.duration_steps >= 1 || !s.until.empty());
  Require(s.duration_steps >= 0);
  Require(s.pos.line >= 1 && s.pos.column >= 1);
  const Protocol again = ParseProtocol(s.text);
  // The step's text must give a single node and no stops, which also makes reading body[0] valid.
  Require(again.body.size() == 1 && again.stops.empty());
  const Step& t = std::get<Step>(again.body[0].item);
  Require(t.kind == s.kind && t.direction == s.direction && t.text == s.text);
  Require(t.duration_steps == s.duration_steps && t.cycle_text == s.cycle_text);
  if (s.kind != StepKind::kRest && s.kind != StepKind::kCycle) {
    Require(SameAmount(t.setpoint, s.setpoint));
  }
  // Equal sizes come first, so that t.until[i] stays in range below.
  Require(t.until.size() == s.until.size());
  for (std::size_t i = 0; i < s.until.size(); ++i) {
    Require(Describe(t.until[i]) == Describe(s.until[i]));
    Require(SameAmount(t.until[i].threshold, s.until[i].threshold));
  }
}

// Recurses into repeat blocks, so an empty body or a zero count fails at any depth.
void CheckNodes(const std::vector<Node>& nodes) {
  Require(!nodes.empty());
  for (const Node& n : nodes) {
    if (const auto* block = std::get_if<RepeatBlock>(&n.item)) {
      Require(block->count >= 1);
      CheckNodes(block->body);
    } else {
      CheckStep(std::get<Step>(n.item));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Protocol p = ParseProtocol(text);
    CheckNodes(p.body);
    for (const Condition& c : p.stops) Require(!Describe(c).empty());
  } catch (const SyntaxError& e) {
    // Lines are newlines plus one: "a\nb" has 2, and a trailing newline allows an error on the
    // empty line after it.
    int lines = 1;
    for (char c : text) lines += c == '\n';
    Require(e.pos().line >= 1 && e.pos().line <= lines && e.pos().column >= 1);
    Require(!e.message().empty());
  }
  return 0;
}
