/*
 * Walks the protocol's tree of steps and Repeat blocks depth first and drives one model instance
 * through it, a model step at a time. Cycles of Run steps are opened beforehand by OpenCycles, and
 * voltage thresholds are checked against the cell set before the first model step. Each step sets
 * the inputs, steps the model, then tests its end reasons on the fresh outputs in a fixed order.
 * Inputs, outputs, the last current and the step counters belong to the Runner and carry over from
 * one protocol step to the next.
 */
#include "protocol/runner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "api/api_instance.h"
#include "model/step_size.h"
#include "protocol/current_solver.h"
#include "support/number_text.h"

namespace kivra::internal::protocol {

namespace {

// Positions in the host input and output vectors.
constexpr int kInCurrent1 = 0;
constexpr int kInCurrent2 = 1;
constexpr int kInCapacityAh = 4;
constexpr int kInNSeries = 9;
constexpr int kInVoltsGain = 11;
constexpr int kOutCurrent = 0;
constexpr int kOutVolts = 1;
constexpr int kOutSoc = 3;
constexpr int kOutTemp = 6;

// Turns a per-step sum of amperes into ampere-hours: 5 A over 720,000 steps of 1 ms sum to
// 3,600,000, which gives 1 Ah.
constexpr double kHoursPerStep = kStepSeconds / 3600.0;

// Model steps a Discharge or Charge step may go on without moving the
// charge counter (held at its limit) before it ends as stalled: 60 s.
const int64_t kStallSteps = static_cast<int64_t>(SecondsToSteps(60.0));

// The end reason of a row whose current leaves the SOC where it was: the
// counter is empty (discharge) or full (charge).
const char* Stall(const double* outputs, double previousSoc) {
  // On a step's first row previousSoc is NaN, which differs from every value, so that row never
  // counts as stalled.
  if (outputs[kOutSoc] != previousSoc) return nullptr;
  if (outputs[kOutCurrent] > 0.0) return "stalled: empty";
  if (outputs[kOutCurrent] < 0.0) return "stalled: full";
  return nullptr;
}

// A hold makes no progress while the SOC stays where it was: its target lies
// beyond what the counter, held at its limit, lets the cell reach, or the
// current that meets it is 0 A (or too small to move the counter: the
// smallest current on one side of the jump at zero).
const char* HoldStall(const double* outputs, double previousSoc, double capacityAh) {
  const double soc = outputs[kOutSoc];
  if (soc != previousSoc) return nullptr;
  const double current = outputs[kOutCurrent];
  // The SOC change this current should make in one model step, compared below with what a double
  // near this SOC can resolve. At 5 A and 5 Ah it is about 2.8e-7, far above the resolution of
  // about 9e-16, so an unmoved SOC then means the counter is held at its limit.
  const double socMove = std::fabs(current) * kHoursPerStep / capacityAh;
  const double socResolution = 4.0 * std::numeric_limits<double>::epsilon() *
                               std::max(std::fabs(soc), 1.0);
  // Written as a negated "greater" so that a NaN, as from 0 A over 0 Ah, also lands here.
  if (!(socMove > socResolution)) return "stalled: hold without current";
  return current > 0.0 ? "stalled: hold at empty" : "stalled: hold at full";
}

// Upper bound of a list of nodes, false when a step has none.
bool BoundNodes(const std::vector<Node>& nodes, const OpenedCycles* cycles, LengthBound& bound) {
  // Adds to bound rather than setting it, so the caller passes a zeroed one; after false it holds
  // a partial sum. A Repeat is measured once and multiplied: 3 x (1000 + 500 model steps) adds
  // 4500 model steps and 6 steps. The sums are doubles because nested counts can outgrow an
  // int64_t.
  for (const auto& node : nodes) {
    if (const auto* block = std::get_if<RepeatBlock>(&node.item)) {
      LengthBound body;
      if (!BoundNodes(block->body, cycles, body)) return false;
      const double count = static_cast<double>(block->count);
      bound.model_steps += count * body.model_steps;
      bound.steps += count * body.steps;
      continue;
    }
    const Step& step = std::get<Step>(node.item);
    double length = static_cast<double>(step.duration_steps);
    // A duration of 0 means the step gives no "for"; a Run step then lasts as long as its cycle,
    // which must already be opened.
    if (length == 0.0 && step.kind == StepKind::kCycle) {
      const CycleSegment* segment = cycles != nullptr ? cycles->Find(step.cycle_path) : nullptr;
      if (segment == nullptr) return false;
      length = static_cast<double>(segment->DefaultSteps());
    }
    // Still 0: only a condition, a stall or the observer would end this step, so the whole list
    // has no bound.
    if (length == 0.0) return false;
    bound.model_steps += length;
    bound.steps += 1.0;
  }
  return true;
}

// A condition with its threshold in the units of the outputs it reads
// (pack volts, amperes; model steps for time).
struct ResolvedCondition {
  Quantity quantity;
  Comparison comparison;
  double threshold;
  // The condition's description, kept so that the end reason can name the condition that held.
  std::string text;
};

// With 4 cells in series and 5 Ah, 3 V/cell becomes 12 V, 2C becomes 10 A, C/5 becomes 1 A, and 60
// s becomes 60,000 model steps. Other units pass through unchanged.
double Resolve(const Amount& a, const double* inputs) {
  switch (a.unit) {
    case Unit::kVoltPerCell: return a.value * inputs[kInNSeries];
    case Unit::kCRate: return a.value * inputs[kInCapacityAh];
    case Unit::kCRateDivisor: return inputs[kInCapacityAh] / a.value;
    case Unit::kSecond: return SecondsToSteps(a.value);
    default: return a.value;
  }
}

// Fixes the thresholds with the inputs given here. RunStep calls this once at a step's start, so
// inputs that a cycle changes while it plays don't move them.
std::vector<ResolvedCondition> Resolve(const std::vector<Condition>& conditions,
                                       const double* inputs) {
  std::vector<ResolvedCondition> out;
  for (const auto& c : conditions) {
    out.push_back({c.quantity, c.comparison, Resolve(c.threshold, inputs), Describe(c)});
  }
  return out;
}

// A NaN value makes each of these comparisons false, so it never ends a step.
bool Compare(double value, Comparison c, double threshold) {
  switch (c) {
    case Comparison::kLess: return value < threshold;
    case Comparison::kLessEqual: return value <= threshold;
    case Comparison::kGreater: return value > threshold;
    case Comparison::kGreaterEqual: return value >= threshold;
  }
  return false;
}

std::string Where(const Protocol& protocol, const Step& step) {
  return protocol.source + ":" + std::to_string(step.pos.line) + ":" +
         std::to_string(step.pos.column) + ": ";
}

// Opens Run steps inside Repeat blocks too, once per path however often the path recurs. Steps
// that share a path share one segment, which works because RunStep calls Start before each
// playing.
void OpenNodes(const Protocol& protocol, const std::vector<Node>& nodes, const CycleLoader& loader,
               OpenedCycles& opened) {
  for (const auto& node : nodes) {
    if (const auto* block = std::get_if<RepeatBlock>(&node.item)) {
      OpenNodes(protocol, block->body, loader, opened);
      continue;
    }
    const Step& step = std::get<Step>(node.item);
    if (step.kind != StepKind::kCycle || opened.Find(step.cycle_path) != nullptr) continue;
    // The loader is tested only once a Run step turns up, so a protocol without any may come with
    // an empty one.
    if (!loader) throw RunError(Where(protocol, step) + "Run steps are not available here");
    std::unique_ptr<CycleSegment> segment;
    try {
      segment = loader(step);
    } catch (const std::exception& e) {
      // Rethrown as RunError to put the step's position in front of the loader's message.
      throw RunError(Where(protocol, step) + e.what());
    }
    if (!segment) throw RunError(Where(protocol, step) + "cannot open " + step.cycle_text);
    opened.Add(step.cycle_path, std::move(segment));
  }
}

// Terminal voltages a pack of the set cannot reach: below half its lowest
// open-circuit voltage or above 1.5 x its highest, per cell, times n_series
// and the volts gain. The margin leaves room for the drops under load.
struct ReachableVolts {
  // The margin factors are already applied to both cell voltages; series count and gain are
  // applied in Reaches.
  double cellLow;
  double cellHigh;
  double nSeries;
  double gain;
  // Looks only at the side the condition waits on. With open-circuit voltages of 3.0 to 4.2 V, 4
  // in series and gain 1, the bounds are 6 V and 25.2 V: "V <= 5 V" is refused, while "V >= 5 V"
  // passes because it already holds or is easily met.
  bool Reaches(double packVolts, Comparison c) const {
    const bool below = c == Comparison::kLess || c == Comparison::kLessEqual;
    return below ? packVolts >= cellLow * nSeries * gain : packVolts <= cellHigh * nSeries * gain;
  }
};

ReachableVolts ReachableFor(const kivra_params* params, const double* inputs) {
  double low = 0.0;
  double high = 0.0;
  kivra_params_ocv_range(params, &low, &high);
  return {0.5 * low, 1.5 * high, inputs[kInNSeries], inputs[kInVoltsGain]};
}

// Checks a condition's threshold only; the setpoint of a voltage step doesn't come through here.
void CheckVoltage(const Protocol& protocol, const Condition& c, const ReachableVolts& reach,
                  const double* inputs) {
  if (c.quantity != Quantity::kVoltage) return;
  const double pack = Resolve(c.threshold, inputs);
  if (reach.Reaches(pack, c.comparison)) return;
  std::string message = protocol.source + ":" + std::to_string(c.pos.line) + ":" +
                        std::to_string(c.pos.column) + ": " + Describe(c) +
                        " cannot be reached: ";
  // Shown so that a pack limit written with a per-cell figure in mind stands out: 3 V on 4 in
  // series is 0.75 V per cell.
  const double perCell = pack / reach.nSeries;
  if (c.threshold.unit == Unit::kVolt) {
    message += c.threshold.text + " is " + support::NumberText(perCell) + " V per cell for " +
               support::NumberText(reach.nSeries) + " in series";
  } else {
    message += "the pack has " + support::NumberText(reach.nSeries) + " in series";
  }
  const bool below = c.comparison == Comparison::kLess || c.comparison == Comparison::kLessEqual;
  message += below ? ", and a cell of this set stays above " + support::NumberText(reach.cellLow) + " V"
                   : ", and a cell of this set stays below " + support::NumberText(reach.cellHigh) + " V";
  // Offers V/cell only if the same number, read per cell, would have been accepted. In the 4-cell
  // example "V <= 3 V" fails against 6 V, but 3 x 4 = 12 V is reachable, so the hint appears.
  if (c.threshold.unit == Unit::kVolt &&
      reach.Reaches(c.threshold.value * reach.nSeries, c.comparison)) {
    message += "; did you mean " + support::NumberText(c.threshold.value) + " V/cell?";
  }
  throw RunError(message);
}

void CheckVoltages(const Protocol& protocol, const std::vector<Node>& nodes,
                   const ReachableVolts& reach, const double* inputs) {
  for (const auto& node : nodes) {
    if (const auto* block = std::get_if<RepeatBlock>(&node.item)) {
      CheckVoltages(protocol, block->body, reach, inputs);
      continue;
    }
    for (const auto& c : std::get<Step>(node.item).until) CheckVoltage(protocol, c, reach, inputs);
  }
}

// A Run step's model steps as its segment plays them: the step's inputs
// into the runner's, the n-th model step taken by takeStep(n).
template <typename TakeStep>
class SegmentSteps : public SegmentModel {
 public:
  // Keeps pointers and a reference to the caller's arrays and callable, which must outlive this
  // object.
  SegmentSteps(double* inputs, const double* outputs, TakeStep& takeStep)
      : inputs_(inputs), outputs_(outputs), takeStep_(takeStep) {}

  // Copies the whole input vector, so a cycle can drive inputs other than the currents. Numbering
  // starts at 1, as in RunStep's own loop, because takeStep compares n with the limit and treats
  // the first row apart.
  const double* Step(const double* inputs) override {
    std::copy(inputs, inputs + KIVRA_INPUT_COUNT, inputs_);
    ended_ = takeStep_(++taken_);
    return outputs_;
  }
  bool Ended() const override { return ended_; }
  // Only records the values; no model step is taken. RunStep picks them up as next_inputs after
  // Play returns.
  void Next(const double* inputs) override {
    std::copy(inputs, inputs + KIVRA_INPUT_COUNT, next.begin());
  }

  std::array<double, KIVRA_INPUT_COUNT> next{};

 private:
  double* inputs_;
  const double* outputs_;
  TakeStep& takeStep_;
  int64_t taken_ = 0;
  bool ended_ = false;
};

class Runner {
 public:
  Runner(kivra_instance* instance, const Protocol& protocol, const RunOptions& options)
      : instance_(instance), protocol_(protocol), options_(options) {}

  // Good for one call per Runner: the counters aren't reset and the result is moved out at the
  // end.
  RunResult Run() {
    Check(kivra_get_inputs(instance_, inputs_, KIVRA_INPUT_COUNT), "kivra_get_inputs");
    uint64_t taken = 0;
    // The instance may have been stepped before this run. Its own count, not the run's, decides
    // whether the first row already carries a voltage.
    Check(kivra_get_step_count(instance_, &taken), "kivra_get_step_count");
    instanceSteps_ = taken;
    CheckVoltageLimits(instance_->params, protocol_, inputs_);
    // Before any row exists, the currents in force stand in for the last current that is passed to
    // the solver.
    previousCurrent_ = inputs_[kInCurrent1] + inputs_[kInCurrent2];
    RunNodes(protocol_.body, 0, 0);
    result_.model_steps = modelSteps_;
    return std::move(result_);
  }

 private:
  void Check(kivra_status status, const char* call) {
    if (status != KIVRA_OK) {
      throw RunError(std::string(call) + " failed: " + kivra_last_error(instance_));
    }
  }

  // False once the run has ended early (global stop, interruption).
  bool RunNodes(const std::vector<Node>& nodes, int depth, int64_t cycle) {
    for (const auto& node : nodes) {
      if (const auto* block = std::get_if<RepeatBlock>(&node.item)) {
        for (int64_t i = 0; i < block->count; ++i) {
          // Only outermost iterations are numbered, and the count runs on across blocks: a Repeat
          // of 3 followed by a Repeat of 2 gives cycles 1 to 3, then 4 and 5. Inner blocks pass
          // their parent's number down.
          const int64_t c = depth == 0 ? ++cycleCount_ : cycle;
          if (!RunNodes(block->body, depth + 1, c)) return false;
        }
      } else if (!RunStep(std::get<Step>(node.item), cycle)) {
        return false;
      }
    }
    return true;
  }

  // Tests the conditions in the order they are listed and returns the text of the first that
  // holds, so that order decides which one is reported.
  std::optional<std::string> FirstHolding(const std::vector<ResolvedCondition>& conditions,
                                          bool voltsReported) const {
    for (const auto& c : conditions) {
      double value = 0.0;
      switch (c.quantity) {
        case Quantity::kVoltage:
          // Skips to the next condition: the instance's very first row has no earlier current from
          // which a voltage was computed.
          if (!voltsReported) continue;
          value = outputs_[kOutVolts];
          break;
        case Quantity::kCurrent: value = outputs_[kOutCurrent]; break;
        case Quantity::kCurrentMagnitude: value = std::fabs(outputs_[kOutCurrent]); break;
        case Quantity::kSoc: value = outputs_[kOutSoc]; break;
        case Quantity::kTemperature: value = outputs_[kOutTemp]; break;
        // Time counts model steps since the run began, not since this step began.
        case Quantity::kTime: value = static_cast<double>(modelSteps_); break;
      }
      if (Compare(value, c.comparison, c.threshold)) return c.text;
    }
    return std::nullopt;
  }

  // Built at the first voltage or power step and then kept for the whole run; other protocols
  // never create one.
  CurrentSolver& Solver() {
    if (!solver_) solver_.emplace(instance_);
    return *solver_;
  }

  // Returns true when the run may go on to the next step, also after this one stalled; false after
  // a global stop, an interruption or an observer limit.
  bool RunStep(const Step& step, int64_t cycle) {
    StepRecord record;
    record.step = ++result_.step_count;
    record.cycle = cycle;
    record.pos = step.pos;
    record.text = step.text;

    const auto until = Resolve(step.until, inputs_);
    const auto stops = Resolve(protocol_.stops, inputs_);
    const double setpoint = step.kind == StepKind::kRest || step.kind == StepKind::kCycle
                                ? 0.0
                                : Resolve(step.setpoint, inputs_);
    // Positive current discharges. A direction of -1 turns a 2 A setpoint into -2 A, and a
    // direction of 0 keeps the sign the setpoint has.
    const double signedSetpoint = step.direction != 0 ? step.direction * setpoint : setpoint;

    CycleSegment* segment = nullptr;
    double cycleBase[KIVRA_INPUT_COUNT];
    int64_t limit = step.duration_steps;
    if (step.kind == StepKind::kCycle) {
      segment = options_.cycles != nullptr ? options_.cycles->Find(step.cycle_path) : nullptr;
      if (segment == nullptr) {
        throw RunError(Where(protocol_, step) + step.cycle_text + " was not opened (OpenCycles)");
      }
      // Taken before the cycle touches anything. It serves twice: as the values for inputs the
      // cycle doesn't give, and as what inputs_ goes back to once the step is over.
      std::copy(inputs_, inputs_ + KIVRA_INPUT_COUNT, cycleBase);
      cycleBase[kInCurrent1] = 0.0;
      cycleBase[kInCurrent2] = 0.0;
      segment->Start(cycleBase);
      // For other steps a limit of 0 stays 0. Since n starts at 1, it is then never reached and
      // the step has no duration.
      if (limit == 0) limit = segment->DefaultSteps();
    }

    Check(kivra_get_time(instance_, &record.start_s), "kivra_get_time");
    double ampSum = 0.0;
    double wattSum = 0.0;
    double previousRowCurrent = 0.0;
    const bool drives = step.kind == StepKind::kCurrent || step.kind == StepKind::kPower;
    const bool holds = step.kind == StepKind::kVoltage;
    // Reset for each step, so the last SOC of the step before can't make the first row look
    // stalled.
    double previousSoc = std::nan("");
    int64_t stalledSteps = 0;
    bool goOn = true;
    // Sets inputs_ for the next model step of a step other than Run.
    auto setInputs = [&] {
      // Voltage and power steps are solved again before each model step, with the last row's
      // current handed to the solver.
      switch (step.kind) {
        case StepKind::kCurrent:
        case StepKind::kRest:
          inputs_[kInCurrent1] = signedSetpoint;
          inputs_[kInCurrent2] = 0.0;
          break;
        case StepKind::kVoltage:
          Solver().ForVoltage(signedSetpoint, previousCurrent_, inputs_);
          break;
        case StepKind::kPower:
          Solver().ForPower(signedSetpoint, previousCurrent_, inputs_);
          break;
        case StepKind::kCycle:
          break;
      }
    };
    // Takes the n-th model step of this step with inputs_; true when the
    // step ends after it.
    auto takeStep = [&](int64_t n) {
      double t = 0.0;
      // Read before stepping, since a row belongs to the time at which its model step starts.
      Check(kivra_get_time(instance_, &t), "kivra_get_time");
      Check(kivra_set_inputs(instance_, inputs_, KIVRA_INPUT_COUNT), "kivra_set_inputs");
      Check(kivra_step(instance_, outputs_), "kivra_step");
      // Has to be read before the counter goes up, or the instance's first row would pass for one
      // with a voltage.
      const bool voltsReported = instanceSteps_ > 0;
      ++instanceSteps_;
      ++modelSteps_;
      previousCurrent_ = outputs_[kOutCurrent];
      ampSum += outputs_[kOutCurrent];
      // A row reports the voltage computed with the previous row's current.
      if (n > 1) wattSum += previousRowCurrent * outputs_[kOutVolts];
      previousRowCurrent = outputs_[kOutCurrent];
      const char* stall = drives  ? Stall(outputs_, previousSoc)
                          : holds ? HoldStall(outputs_, previousSoc, inputs_[kInCapacityAh])
                                  : nullptr;
      // Counts stalled rows in a row; a single one that moves the SOC starts the count again. As
      // the first row can't count, a stall ends a step at row 60,001 at the earliest.
      stalledSteps = stall != nullptr ? stalledSteps + 1 : 0;
      previousSoc = outputs_[kOutSoc];
      if (options_.observer != nullptr) {
        // Reported before the end reasons are tested, so the row that ends a step is seen too. The
        // pointers lead to the runner's own arrays, which the next model step overwrites.
        options_.observer->OnRow(RowView{t, inputs_, outputs_, record.step, cycle, step.text});
      }

      // The order of these branches is the priority when several hold on one row: global stop, the
      // step's own condition, stall, duration, interruption. Only a global stop and an
      // interruption clear goOn here. Interrupted() is asked only if nothing earlier matched, so
      // on a row that ends the step the question waits for the next step's first row.
      if (auto stop = FirstHolding(stops, voltsReported)) {
        record.end_reason = "global stop: " + *stop;
        result_.end = RunEnd::kStopped;
        result_.stop = *stop;
        goOn = false;
      } else if (auto reached = FirstHolding(until, voltsReported)) {
        record.end_reason = "condition: " + *reached;
      } else if (stalledSteps >= kStallSteps) {
        record.end_reason = stall;
      } else if (n == limit) {
        record.end_reason = step.kind == StepKind::kCycle && step.duration_steps == 0
                                ? "cycle end"
                                : "duration";
      } else if (options_.observer != nullptr && options_.observer->Interrupted()) {
        record.end_reason = "interrupted";
        result_.end = RunEnd::kInterrupted;
        goOn = false;
      }
      if (goOn && options_.observer != nullptr) {
        // This limit is the observer's reason and hides the step count of the same name. If the
        // step ended on this row anyway, it keeps its own end reason, but the run still ends as
        // kLimited.
        if (const char* limit = options_.observer->Limit()) {
          if (record.end_reason.empty()) record.end_reason = limit;
          result_.end = RunEnd::kLimited;
          result_.stop = limit;
          goOn = false;
        }
      }
      // An empty reason is what keeps the step going, so a new way of ending must set one.
      if (record.end_reason.empty()) return false;
      record.model_steps = n;
      return true;
    };
    if (segment != nullptr) {
      SegmentSteps steps(inputs_, outputs_, takeStep);
      // Play drives the loop here: each Step call comes back through takeStep, so Run steps get
      // the same sums, observer calls and end tests as the others.
      segment->Play(limit, steps);
      result_.next_inputs = steps.next;
    } else {
      // Has no bound of its own; a reason set in takeStep, or an exception, is the way out.
      for (int64_t n = 1;; ++n) {
        setInputs();
        if (takeStep(n)) break;
      }
    }
    // The voltage computed with the last row's current, which the next step
    // will report: an evaluation returns it without stepping.
    double closing[KIVRA_OUTPUT_COUNT];
    Check(kivra_evaluate(instance_, closing), "kivra_evaluate");
    // Completes the pairing of currents with voltages. After three rows the loop has added I1 x V2
    // and I2 x V3; this adds I3 x the closing voltage, so each current is counted once.
    wattSum += previousRowCurrent * closing[kOutVolts];
    if (segment == nullptr) {
      // What one more model step of this step would be given, should the run
      // end here; the instance keeps the inputs of its last step.
      double kept[KIVRA_INPUT_COUNT];
      std::copy(inputs_, inputs_ + KIVRA_INPUT_COUNT, kept);
      setInputs();
      std::copy(inputs_, inputs_ + KIVRA_INPUT_COUNT, result_.next_inputs.begin());
      std::copy(kept, kept + KIVRA_INPUT_COUNT, inputs_);
    }
    // inputs_ holds the last row's values again, so the instance leaves the step with them even if
    // solving for next_inputs changed its inputs.
    Check(kivra_set_inputs(instance_, inputs_, KIVRA_INPUT_COUNT), "kivra_set_inputs");
    // Done after the instance got the cycle's last inputs, so only the runner's copy goes back.
    // The next step then resolves its C-rates and per-cell values with the capacity and series
    // count from before the cycle.
    if (step.kind == StepKind::kCycle) {
      // The cycle's own values end with the segment.
      std::copy(cycleBase, cycleBase + KIVRA_INPUT_COUNT, inputs_);
    }
    Check(kivra_get_time(instance_, &record.end_s), "kivra_get_time");
    record.charge_Ah = ampSum * kHoursPerStep;
    record.energy_Wh = wattSum * kHoursPerStep;
    // Must come before the move below, which empties the record.
    if (options_.observer != nullptr) options_.observer->OnStepEnd(record);
    if (options_.keep_steps) result_.steps.push_back(std::move(record));
    return goOn;
  }

  kivra_instance* instance_;
  // References: the protocol and the options must outlive the Runner, as they do for the single
  // call in RunProtocol.
  const Protocol& protocol_;
  const RunOptions& options_;
  std::optional<CurrentSolver> solver_;
  double inputs_[KIVRA_INPUT_COUNT] = {};
  double outputs_[KIVRA_OUTPUT_COUNT] = {};
  double previousCurrent_ = 0.0;
  // Counts from the instance's creation or whatever count it reports, while modelSteps_ counts
  // this run alone.
  uint64_t instanceSteps_ = 0;
  int64_t modelSteps_ = 0;
  int64_t cycleCount_ = 0;
  RunResult result_;
};

}  // namespace

// Compares paths as written, so "a.csv" and "./a.csv" are two entries. The pointer stays owned by
// this object and remains valid when more segments are added, since each segment is held by its
// own unique_ptr.
CycleSegment* OpenedCycles::Find(const std::filesystem::path& path) const {
  for (const auto& [p, segment] : segments_) {
    if (p == path) return segment.get();
  }
  return nullptr;
}

// Doesn't look for duplicates: Find would return the earlier entry, so callers ask Find first.
void OpenedCycles::Add(const std::filesystem::path& path, std::unique_ptr<CycleSegment> segment) {
  segments_.emplace_back(path, std::move(segment));
}

OpenedCycles OpenCycles(const Protocol& protocol, const CycleLoader& loader) {
  OpenedCycles opened;
  OpenNodes(protocol, protocol.body, loader, opened);
  return opened;
}

void CheckVoltageLimits(const kivra_params* params, const Protocol& protocol,
                        const double* inputs) {
  const ReachableVolts reach = ReachableFor(params, inputs);
  // Global stops are checked ahead of the steps' conditions, and the first unreachable limit
  // throws.
  for (const auto& c : protocol.stops) CheckVoltage(protocol, c, reach, inputs);
  CheckVoltages(protocol, protocol.body, reach, inputs);
}

bool BoundLength(const Protocol& protocol, const OpenedCycles* cycles, LengthBound& bound) {
  // Clears what the caller's struct held, since BoundNodes only adds.
  bound = {};
  return BoundNodes(protocol.body, cycles, bound);
}

RunResult RunProtocol(kivra_instance* instance, const Protocol& protocol,
                      const RunOptions& options) {
  if (instance == nullptr) throw RunError("RunProtocol: no instance");
  return Runner(instance, protocol, options).Run();
}

}  // namespace kivra::internal::protocol
