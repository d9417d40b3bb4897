#include "drive/profiles.h"

#include <cmath>
#include <string>
#include <vector>

#include "drive/input_error.h"
#include "drive/number_text.h"

namespace kivra::internal::drive {

namespace {

// The model's final time: the length of the default run.
constexpr double kModelFinalTime = 1372.0;

// A stretch of constant current; durations are whole seconds so that the
// segment start times are exact.
struct Segment {
  int seconds;
  double current_A;  // positive discharges
};

void Repeat(std::vector<Segment>& out, int times, std::initializer_list<Segment> pattern) {
  for (int i = 0; i < times; ++i) out.insert(out.end(), pattern);
}

const std::vector<CycleColumn> kCurrentColumn = {{"current1_A", kCurrent1A, false}};

Profile CurrentProfile(const std::string& name, const std::vector<Segment>& segments) {
  std::vector<double> times, current;
  long long start = 0;
  for (const Segment& s : segments) {
    times.push_back(static_cast<double>(start));
    current.push_back(s.current_A);
    start += s.seconds;
  }
  // The closing row marks the end of the cycle and rests the pack.
  times.push_back(static_cast<double>(start));
  current.push_back(0.0);
  MemoryCycle cycle(kCurrentColumn, std::move(times), {std::move(current)});
  CycleFacts facts = cycle.Facts("profile " + name);
  return {std::move(cycle), std::move(facts)};
}

// 1372 s from half charge: town driving, a long climb that empties the pack
// (the discharge limit falls to zero on the way), a rest, a long charge that
// fills it (the charge limit falls to zero), fast road driving with strong
// regenerative pulses, and a closing rest in which the RC branches and the
// temperature relax.
Profile DefaultProfile() {
  std::vector<Segment> s;
  Repeat(s, 10, {{4, 0.0}, {8, 40.0}, {6, 15.0}, {5, -25.0}, {7, 0.0}});  //    0 ..  300 s
  s.push_back({140, 60.0});                                               //  300 ..  440 s
  s.push_back({30, 0.0});                                                 //  440 ..  470 s
  s.push_back({320, -55.0});                                              //  470 ..  790 s
  s.push_back({30, 0.0});                                                 //  790 ..  820 s
  Repeat(s, 23, {{6, 30.0}, {3, 80.0}, {3, 0.0}, {4, -60.0}, {4, 0.0}});  //  820 .. 1280 s
  s.push_back({92, 0.0});                                                 // 1280 .. 1372 s
  return CurrentProfile("default", s);
}

// Hybrid pulse power characterisation of a 4.4 Ah pack from 90 % down to
// 10 % state of charge: at each level a 10 s discharge pulse of 44 A (10 C),
// 40 s rest, a 10 s regenerative pulse of 33 A, 40 s rest; between levels a
// 1 C discharge of 334 s, which with the pulses takes out 10 % of the charge,
// and 600 s of rest.
Profile HppcProfile() {
  std::vector<Segment> s;
  s.push_back({10, 0.0});
  for (int level = 0; level < 9; ++level) {
    Repeat(s, 1, {{10, 44.0}, {40, 0.0}, {10, -33.0}, {40, 0.0}});
    if (level < 8) Repeat(s, 1, {{334, 4.4}, {600, 0.0}});
  }
  Profile profile = CurrentProfile("hppc", s);
  profile.facts.presets[kSocInit] = 0.9;
  return profile;
}

Profile ConstantCurrentProfile(std::string_view name, std::string_view rateText) {
  const std::optional<double> rate = ParseNumber(rateText);
  if (!rate || !std::isfinite(*rate)) {
    throw InputError("profile '" + std::string(name) +
                     "': the rate after 'cc:' must be a finite current in A, e.g. cc:4.4 "
                     "(negative charges)");
  }
  MemoryCycle cycle(kCurrentColumn, {0.0}, {{*rate}});
  CycleFacts facts = cycle.Facts("profile " + std::string(name));
  facts.endTime = kModelFinalTime;
  return {std::move(cycle), std::move(facts)};
}

}  // namespace

Profile BuiltInProfile(std::string_view name) {
  if (name == "default") return DefaultProfile();
  if (name == "hppc") return HppcProfile();
  if (name.substr(0, 3) == "cc:") return ConstantCurrentProfile(name, name.substr(3));
  throw InputError("unknown profile '" + std::string(name) + "'; known profiles: " +
                   std::string(kProfileNames));
}

}  // namespace kivra::internal::drive
