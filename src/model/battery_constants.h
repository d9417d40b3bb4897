// Constants of the battery equations; the first three are the built-in
// parameter set's values (battery_builtin_parameters.h).
#pragma once

namespace kivra::internal {

// Upper limit of the charge counter (the double product 4.4 x 3600, one unit
// in the last place above 15840); the lower limit is 0. It does not follow
// the capacity input.
inline constexpr double charge_limit_As = 15840.000000000002;

inline constexpr double kSecondsPerHour = 3600.0;
inline constexpr double kKilowattsPerWatt = 0.001;

// Smallest heat capacity the thermal equation divides by (2^-52 J/K).
inline constexpr double kThermalMassFloor_JK = 2.220446049250313e-16;

// Time constant of the lag on the heat input of the thermal model.
inline constexpr double kHeatLagTimeConstant_s = 1.0;

// Terminal voltage held before the first step has produced one.
inline constexpr double kVoltsMemoryStart_V = 25.6;

}  // namespace kivra::internal