// KIVRA_Battery public C++ API: a header-only RAII wrapper over kivra.h.
// Every failed call throws kivra::Error with the instance's message and
// status. One Pack must not be used from two threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kivra/kivra.h"

namespace kivra {

class Error : public std::runtime_error {
 public:
  Error(kivra_status status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  kivra_status status() const noexcept { return status_; }

 private:
  kivra_status status_;
};

using Inputs = std::array<double, KIVRA_INPUT_COUNT>;
using Outputs = std::array<double, KIVRA_OUTPUT_COUNT>;
using States = std::array<double, KIVRA_STATE_COUNT>;

// The default options with the given result file ("" or null for none),
// parameter set (null for the built-in cell; the instance copies it) and
// input checks (false: inputs out of range pass to the model as given, as
// the gt_sim_* exports take them; true: they throw Error with
// KIVRA_ERROR_RANGE and the inputs stay as they were).
inline kivra_options Options(const char* resultPath = nullptr, const kivra_params* params = nullptr,
                             bool checkInputs = true) {
  kivra_options options;
  kivra_options_init(&options);
  options.result_path = resultPath;
  options.params = params;
  options.unchecked_inputs = checkInputs ? 0 : 1;
  return options;
}

class Pack {
 public:
  explicit Pack(const kivra_options& options = Options()) {
    const kivra_status status = kivra_create(&options, &handle_);
    if (status != KIVRA_OK) throw Error(status, CreateMessage(status));
  }
  ~Pack() { kivra_destroy(handle_); }
  Pack(const Pack&) = delete;
  Pack& operator=(const Pack&) = delete;
  Pack(Pack&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Pack& operator=(Pack&& other) noexcept {
    if (this != &other) {
      kivra_destroy(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  kivra_instance* handle() const noexcept { return handle_; }

  void SetInputs(const Inputs& inputs) {
    Check(kivra_set_inputs(handle_, inputs.data(), KIVRA_INPUT_COUNT));
  }
  void SetInput(const std::string& name, double value) {
    Check(kivra_set_input(handle_, name.c_str(), value));
  }
  Inputs GetInputs() const {
    Inputs inputs{};
    Check(kivra_get_inputs(handle_, inputs.data(), KIVRA_INPUT_COUNT));
    return inputs;
  }
  Outputs Step() {
    Outputs outputs{};
    Check(kivra_step(handle_, outputs.data()));
    return outputs;
  }
  // n = inputs.size() / 14 steps; returns n x 13 outputs, row-major.
  std::vector<double> StepBatch(const std::vector<double>& inputs) {
    if (inputs.size() % KIVRA_INPUT_COUNT != 0) {
      throw Error(KIVRA_ERROR_ARGUMENT, "the input array is not a whole number of 14-value rows");
    }
    const int64_t n = static_cast<int64_t>(inputs.size() / KIVRA_INPUT_COUNT);
    std::vector<double> outputs(static_cast<size_t>(n) * KIVRA_OUTPUT_COUNT);
    Check(kivra_step_batch(handle_, inputs.data(), outputs.data(), n, nullptr));
    return outputs;
  }
  Outputs Evaluate() {
    Outputs outputs{};
    Check(kivra_evaluate(handle_, outputs.data()));
    return outputs;
  }
  Outputs GetOutputs() const {
    Outputs outputs{};
    Check(kivra_get_outputs(handle_, outputs.data(), KIVRA_OUTPUT_COUNT));
    return outputs;
  }
  States GetStates() const {
    States states{};
    Check(kivra_get_states(handle_, states.data(), KIVRA_STATE_COUNT));
    return states;
  }
  std::vector<double> GetSignals() const {
    std::vector<double> signals(static_cast<size_t>(kivra_signal_count()));
    Check(kivra_get_signals(handle_, signals.data(), kivra_signal_count()));
    return signals;
  }
  double Time() const {
    double time = 0.0;
    Check(kivra_get_time(handle_, &time));
    return time;
  }
  uint64_t StepCount() const {
    uint64_t steps = 0;
    Check(kivra_get_step_count(handle_, &steps));
    return steps;
  }
  void Reset() { Check(kivra_reset(handle_)); }
  void Finish() { Check(kivra_finish(handle_)); }

  std::vector<unsigned char> SaveState() const {
    size_t size = 0;
    Check(kivra_state_size(handle_, &size));
    std::vector<unsigned char> blob(size);
    size_t written = 0;
    Check(kivra_save_state(handle_, blob.data(), blob.size(), &written));
    blob.resize(written);
    return blob;
  }
  void RestoreState(const std::vector<unsigned char>& blob) {
    Check(kivra_restore_state(handle_, blob.data(), blob.size()));
  }

 private:
  static std::string CreateMessage(kivra_status status) {
    switch (status) {
      case KIVRA_ERROR_ARGUMENT:
        return "invalid options (struct_size, log_max_rows >= 1, log_decimation >= 1)";
      case KIVRA_ERROR_MEMORY:
        return "no memory for the instance or its log";
      case KIVRA_ERROR_PARAMS:
        return "invalid parameter set";
      default:
        return "the instance could not be created (status " + std::to_string(status) + ")";
    }
  }
  void Check(kivra_status status) const {
    if (status != KIVRA_OK) throw Error(status, kivra_last_error(handle_));
  }

  kivra_instance* handle_ = nullptr;
};

// Many packs stepped together (kivra_lanes_*): one parameter set per lane
// (null for the built-in cell), all of the same table sizes.
class Lanes {
 public:
  explicit Lanes(int32_t count, const std::vector<const kivra_params*>& params = {},
                 uint32_t flags = 0) {
    if (!params.empty() && params.size() != static_cast<size_t>(count)) {
      throw Error(KIVRA_ERROR_ARGUMENT, "one parameter set per lane, or none");
    }
    const kivra_status status =
        kivra_lanes_create(count, params.empty() ? nullptr : params.data(), flags, &handle_);
    if (status != KIVRA_OK) {
      throw Error(status, status == KIVRA_ERROR_PARAMS
                              ? "the parameter sets are invalid or differ in table sizes"
                              : "the lanes could not be created (status " +
                                    std::to_string(status) + ")");
    }
  }
  ~Lanes() { kivra_lanes_destroy(handle_); }
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;
  Lanes(Lanes&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Lanes& operator=(Lanes&& other) noexcept {
    if (this != &other) {
      kivra_lanes_destroy(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  kivra_lanes* handle() const noexcept { return handle_; }
  int32_t Count() const noexcept { return kivra_lanes_count(handle_); }
  bool Vectorized() const noexcept { return kivra_lanes_vectorized(handle_) != 0; }

  // inputs: steps x lanes x 14 (step by step, lane by lane); returns
  // steps x lanes x 13 outputs in the same order.
  std::vector<double> Step(const std::vector<double>& inputs) {
    const size_t row = static_cast<size_t>(Count()) * KIVRA_INPUT_COUNT;
    if (inputs.size() % row != 0) {
      throw Error(KIVRA_ERROR_ARGUMENT, "the input array is not a whole number of steps of every lane");
    }
    const int64_t n = static_cast<int64_t>(inputs.size() / row);
    std::vector<double> outputs(static_cast<size_t>(n) * Count() * KIVRA_OUTPUT_COUNT);
    Check(kivra_lanes_step(handle_, inputs.data(), outputs.data(), n));
    return outputs;
  }
  void Reset() { Check(kivra_lanes_reset(handle_)); }
  uint64_t StepCount() const {
    uint64_t steps = 0;
    Check(kivra_lanes_get_step_count(handle_, &steps));
    return steps;
  }
  Outputs GetOutputs(int32_t lane) const {
    Outputs outputs{};
    Check(kivra_lanes_get_outputs(handle_, lane, outputs.data(), KIVRA_OUTPUT_COUNT));
    return outputs;
  }
  States GetStates(int32_t lane) const {
    States states{};
    Check(kivra_lanes_get_states(handle_, lane, states.data(), KIVRA_STATE_COUNT));
    return states;
  }
  std::vector<double> GetSignals(int32_t lane) const {
    std::vector<double> signals(static_cast<size_t>(kivra_signal_count()));
    Check(kivra_lanes_get_signals(handle_, lane, signals.data(), kivra_signal_count()));
    return signals;
  }
  // A lane's run into a pack of the same set, and a pack's run (at the
  // lanes' step count) into a lane.
  void CopyTo(int32_t lane, Pack& pack) const {
    const kivra_status status = kivra_lanes_copy_to_instance(handle_, lane, pack.handle());
    if (status != KIVRA_OK) throw Error(status, kivra_last_error(pack.handle()));
  }
  void CopyFrom(int32_t lane, const Pack& pack) {
    Check(kivra_lanes_copy_from_instance(handle_, lane, pack.handle()));
  }

 private:
  void Check(kivra_status status) const {
    if (status != KIVRA_OK) throw Error(status, kivra_lanes_last_error(handle_));
  }

  kivra_lanes* handle_ = nullptr;
};

}  // namespace kivra
