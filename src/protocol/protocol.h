// A test protocol: a list of steps (constant current, power or voltage, rest,
// a drive-cycle segment), Repeat blocks and global stop conditions, as read
// from its text by ParseProtocol (kivra/protocol/parse.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace kivra::internal::protocol {

// 1-based line and column of a place in the protocol text.
struct SourcePos {
  int line = 0;
  int column = 0;
};

// The unit a value was written in. Per-cell voltages and C-rates are turned
// into pack volts and amperes when the step starts, from the n_series and
// capacity_Ah inputs in force.
enum class Unit {
  kVolt,           // pack volts
  kVoltPerCell,    // volts per series cell
  kAmp,            // amperes
  kCRate,          // value x capacity_Ah ("1C", "0.5 C")
  kCRateDivisor,   // capacity_Ah / value ("C/20")
  kWatt,           // watts ("kW" is stored as watts)
  kFraction,       // state of charge, 1 = full ("50 %" is stored as 0.5)
  kCelsius,        // degrees Celsius
  kSecond,         // seconds of model time
};

struct Amount {
  double value = 0.0;
  Unit unit = Unit::kAmp;
  std::string text;  // as written, e.g. "3.0 V/cell", "C/20", "30 min"
};

enum class Quantity {
  kVoltage,           // terminal voltage, batt_volts_V
  kCurrent,           // battery current, batt_current_A (positive on discharge)
  kCurrentMagnitude,  // |batt_current_A|
  kSoc,               // ees_SOC
  kTemperature,       // batt_temp_C
  kTime,              // model time since the protocol started
};

enum class Comparison { kLess, kLessEqual, kGreater, kGreaterEqual };

struct Condition {
  Quantity quantity = Quantity::kVoltage;
  Comparison comparison = Comparison::kLessEqual;
  Amount threshold;
  SourcePos pos;
};

// "V <= 3.0 V/cell", "|I| <= C/20", "SOC < 0.05", "temperature > 60 C".
std::string Describe(const Condition& condition);

enum class StepKind {
  kCurrent,  // Discharge/Charge at a current or C-rate
  kPower,    // Discharge/Charge at a power
  kVoltage,  // Hold at a voltage
  kRest,     // no current
  kCycle,    // Run FILE.csv
};

struct Step {
  StepKind kind = StepKind::kRest;
  // +1 for Discharge (positive current), -1 for Charge, 0 otherwise.
  int direction = 0;
  // Current, power or voltage setpoint (unused for Rest and Run).
  Amount setpoint;
  // Length in model steps of 1 ms; 0 when the step has no "for".
  int64_t duration_steps = 0;
  std::string duration_text;
  // The step ends on the first model step at which any of these holds.
  std::vector<Condition> until;
  // Run: the cycle file as written, and resolved against the protocol's
  // folder (or the working directory for inline text).
  std::string cycle_text;
  std::filesystem::path cycle_path;
  SourcePos pos;
  std::string text;  // the step's own text, e.g. "Rest for 1 h"
};

struct Node;

// Repeat N { ... }: the body runs count times.
struct RepeatBlock {
  int64_t count = 1;
  std::vector<Node> body;
  SourcePos pos;
};

struct Node {
  std::variant<Step, RepeatBlock> item;
};

struct Protocol {
  std::string source;            // the file name, or "protocol" for inline text
  std::vector<Node> body;        // top-level steps and blocks, in order
  std::vector<Condition> stops;  // checked at every model step of every step
};

}  // namespace kivra::internal::protocol
