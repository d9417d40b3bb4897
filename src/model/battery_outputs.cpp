// The battery's output routine for one instance (the equations are in
// battery_equations.h): every signal from the host inputs, the states and
// the work memory, in circuit order: current, charge counter, power limits,
// efficiency, series resistance, open-circuit voltage, heat, terminal
// voltage, RC branches, thermal model. For the built-in set every size,
// stride and table address is a constant of the code.
#include "model/battery_builtin_parameters.h"
#include "model/battery_equations.h"
#include "model/battery_model.h"

namespace kivra::internal {

namespace {

using equations::Outputs;

// Kept apart so that the compiler builds each on its own; both take the
// arguments of BatteryOutputs in its order, so that it just jumps to one.
[[gnu::noipa]] void BuiltInOutputs(const BatteryParameters& /*builtIn*/, BatterySignals& sig,
                                   BatteryStates& x, BatteryWork& work, bool majorStep,
                                   bool limitsObserved) {
  Outputs<true>(kBuiltInBatteryParameters, sig, x, work, majorStep, limitsObserved);
}

[[gnu::noipa]] void LoadedSetOutputs(const BatteryParameters& p, BatterySignals& sig,
                                     BatteryStates& x, BatteryWork& work, bool majorStep,
                                     bool limitsObserved) {
  if (p.impedance.allLayersRepeat) {
    Outputs<true>(p, sig, x, work, majorStep, limitsObserved);
  } else {
    Outputs<false>(p, sig, x, work, majorStep, limitsObserved);
  }
}

}  // namespace

const BatteryParameters& BuiltInBatteryParameters() { return kBuiltInBatteryParameters; }

void BatteryOutputs(const BatteryParameters& p, BatterySignals& sig, BatteryStates& x,
                    BatteryWork& work, bool majorStep, bool limitsObserved) {
  if (&p == &kBuiltInBatteryParameters) {
    BuiltInOutputs(p, sig, x, work, majorStep, limitsObserved);
  } else {
    LoadedSetOutputs(p, sig, x, work, majorStep, limitsObserved);
  }
}

}  // namespace kivra::internal