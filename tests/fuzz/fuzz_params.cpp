// Fuzzes parameter sets. The first byte picks the route:
//  - even: the rest is the text of a file for the JSON reader. A text that
//    loads must write out to a text that loads to the same text again.
//  - odd: the rest decodes into a set in memory with table sizes of 2 to 9
//    breakpoints per input, ordinary values and at times one value of any
//    class. A set that validates
//    drives the output routine and the derivatives over inputs inside,
//    outside and at the ends of its breakpoints (the sanitizers watch every
//    table read), and reads its impedance tables both ways: on one layer
//    where the layers repeat, in three dimensions otherwise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "model/battery_model.h"
#include "params/parameter_file.h"

namespace {

using namespace kivra::internal;
using namespace kivra::internal::params;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  double Value() {
    const uint8_t kind = Byte();
    switch (kind % 8) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return kind & 8 ? std::numeric_limits<double>::infinity() : -1.0;
      case 2: return 0.0;
      default: {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = bits << 8 | Byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // Mostly values of ordinary size, so that validation passes often.
        return kind & 16 ? v : std::ldexp(static_cast<double>(bits >> 11), -53) * 4.0;
      }
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void FuzzText(std::string_view text) {
  LoadResult first = ReadParameterJson(text);
  if (!first.set) {
    if (first.message.empty()) std::abort();
    return;
  }
  const std::string written = ParameterJson(*first.set);
  LoadResult again = ReadParameterJson(written);
  if (!again.set || ParameterJson(*again.set) != written) std::abort();
}

// Ordinary values keep most decoded sets valid; one value of any class may
// then break a rule on purpose.
double Ordinary(Bytes& in) { return (1 + in.Byte()) / 64.0; }

ParameterData Decode(Bytes& in) {
  ParameterData d;
  const uint8_t poison = in.Byte();
  for (int key = 0; key < kParamKeyCount; ++key) {
    if (KeyDef(key).rule != ValueRule::kBreakpoints) continue;
    const uint32_t n = 2 + in.Byte() % 8;
    d.values[key].resize(n);
    double at = -50.0 + in.Byte();
    for (uint32_t i = 0; i < n; ++i) {
      d.values[key][i] = at;
      at += 0.05 + in.Byte() / 16.0;
    }
    d.shapes[key] = {n};
  }
  for (int key = 0; key < kParamKeyCount; ++key) {
    const KeySpec& keyDef = KeyDef(key);
    if (keyDef.rule == ValueRule::kBreakpoints) continue;
    size_t count = 1;
    for (int dim = 0; dim < keyDef.rank; ++dim) {
      const auto n = static_cast<uint32_t>(d.values[keyDef.axes[dim]].size());
      d.shapes[key].push_back(n);
      count *= n;
    }
    const size_t layer = count / d.shapes[key][0];
    const bool repeatLayers = keyDef.rank == 3 && in.Byte() % 2 == 0;
    d.values[key].resize(count);
    for (size_t i = 0; i < count; ++i) {
      double v = Ordinary(in);
      if (keyDef.rule == ValueRule::kEfficiency) v /= 4.0;
      if (keyDef.rule == ValueRule::kFinite && in.Byte() % 4 == 0) v = -v;
      d.values[key][i] = repeatLayers && i >= layer ? d.values[key][i % layer] : v;
    }
  }
  d.chargeLimitFollowsCapacity = in.Byte() % 2 == 0;
  d.chargeLimit_As = Ordinary(in) * 1000.0;
  d.thermalMassFloor_JK = Ordinary(in);
  d.heatLagTimeConstant_s = Ordinary(in);
  if (poison % 4 == 0) {
    const int key = in.Byte() % kParamKeyCount;
    d.values[key][in.Byte() % d.values[key].size()] = in.Value();
  }
  return d;
}

void FuzzSet(Bytes& in) {
  std::string message;
  const std::optional<ParameterSet> set = ParameterSet::Make(Decode(in), &message);
  if (!set) {
    if (message.empty()) std::abort();
    return;
  }
  const BatteryParameters& p = set->parameters();
  BatterySignals sig{};
  BatteryStates x{};
  BatteryWork work{};
  uint8_t firstInit = 1;
  BatteryStart(x, work, firstInit);
  const double defaults[kInputCount] = {0, 0, 0, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};
  std::memcpy(sig.host_in, defaults, sizeof defaults);
  double dx[kStateCount];
  for (int k = 0; k < 24; ++k) {
    sig.host_in[kCurrent1A] = in.Value() * 100.0;
    sig.host_in[kSocInit] = in.Value();
    sig.host_in[kTempInitC] = in.Value() * 60.0;
    sig.host_in[kCapacityAh] = in.Byte() % 8 == 0 ? in.Value() : 4.4;
    work.temp_ic_pending = 1;
    work.charge_ic_pending = 1;
    BatteryOutputs(p, sig, x, work, k % 3 == 0);
    BatteryDerivatives(p, sig, x, dx);
    BatteryDiscreteUpdate(sig, work, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    FuzzText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    Bytes in(data + 1, size - 1);
    FuzzSet(in);
  }
  return 0;
}
