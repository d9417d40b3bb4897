// The dynamic load profile the benchmarks run: an 8-cell pack, current
// reversing every second (1000 steps) between 40 A discharge and 35 A charge.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/battery_records.h"

namespace kivra::internal::bench {

inline std::array<double, kInputCount> ProfileInputs() {
  std::array<double, kInputCount> in{};
  in[kCurrent1A] = 40;
  in[kPassthruIn] = 1;
  in[kAmbientTempC] = 25;
  in[kCapacityAh] = 4.4;
  in[kSocInit] = 0.5;
  in[kNParallel] = 1;
  in[kNSeries] = 8;
  in[kTempInitC] = 25;
  in[kVoltsGain] = 1;
  in[kThermalMassJK] = 1000;
  in[kHeatCondWK] = 1;
  return in;
}

inline double ProfileCurrent(uint64_t step) { return (step / 1000) % 2 == 0 ? 40.0 : -35.0; }

// The run writes its result file at terminate; keep it out of the caller's
// directory.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivra-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace kivra::internal::bench
