// A parameter set owned in memory: its values by key (parameter_keys.h),
// validated once, and the model's view of it (BatteryParameters).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/battery_parameters.h"
#include "params/parameter_keys.h"

namespace kivra::internal::params {

// A parameter set as plain values, in any state of completeness.
struct ParameterData {
  // Values of each key in storage order (the innermost index fastest), and
  // the extent of each dimension, outermost first.
  std::array<std::vector<double>, kParamKeyCount> values;
  std::array<std::vector<uint32_t>, kParamKeyCount> shapes;
  std::string name;
  std::string description;
  std::string source;
  bool chargeLimitFollowsCapacity = false;
  double chargeLimit_As = 0.0;
  double thermalMassFloor_JK = 0.0;
  double heatLagTimeConstant_s = 0.0;
};

// The values a model view refers to, with their shapes.
ParameterData DataOf(const BatteryParameters& p);

// "" when every rule holds; else the first broken rule, naming the key path
// and what is wrong.
std::string Validate(const ParameterData& data);

// An owned, validated set. Copies refer to their own storage.
class ParameterSet {
 public:
  // The set, or nothing with *message saying why.
  static std::optional<ParameterSet> Make(ParameterData data, std::string* message);
  static ParameterSet BuiltIn();

  ParameterSet(const ParameterSet& other);
  ParameterSet& operator=(const ParameterSet& other);
  ParameterSet(ParameterSet&& other) noexcept;
  ParameterSet& operator=(ParameterSet&& other) noexcept;

  const ParameterData& data() const { return data_; }
  // The built-in record itself when the values equal the built-in set's bit
  // for bit (the model then runs its compiled-in path), else a view into
  // this set's storage.
  const BatteryParameters& parameters() const { return *parameters_; }

 private:
  explicit ParameterSet(ParameterData data);
  void Bind();

  ParameterData data_;
  bool builtIn_ = false;
  BatteryParameters view_{};
  const BatteryParameters* parameters_ = nullptr;
};

}  // namespace kivra::internal::params
