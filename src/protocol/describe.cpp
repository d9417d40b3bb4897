/*
 * Writes a stop condition as short text by joining the symbols of its quantity and comparison with
 * its threshold.
 */
#include "protocol/protocol.h"

namespace kivra::internal::protocol {

namespace {

const char* Symbol(Quantity q) {
  switch (q) {
    case Quantity::kVoltage: return "V";
    case Quantity::kCurrent: return "I";
    case Quantity::kCurrentMagnitude: return "|I|";
    case Quantity::kSoc: return "SOC";
    case Quantity::kTemperature: return "T";
    case Quantity::kTime: return "time";
  }
  return "?";
}

// The spaces around the sign are part of the text, so Describe adds none.
const char* Symbol(Comparison c) {
  switch (c) {
    case Comparison::kLess: return " < ";
    case Comparison::kLessEqual: return " <= ";
    case Comparison::kGreater: return " > ";
    case Comparison::kGreaterEqual: return " >= ";
  }
  return " ? ";
}

}  // namespace

std::string Describe(const Condition& condition) {
  std::string s;
  s.append(Symbol(condition.quantity));
  s.append(Symbol(condition.comparison));
  // Appends the threshold's stored text as it stands, without formatting a number.
  s.append(condition.threshold.text);
  return s;
}

}  // namespace kivra::internal::protocol
