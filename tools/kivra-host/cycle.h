// A drive cycle: input values over time, as read from a file or built in.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_signals.h"

namespace kivra::host {

struct CycleColumn {
  std::string name;
  int slot;      // host input the column feeds
  bool isPower;  // power_kW: converted to current1_A with the last voltage
  std::vector<double> values;
};

struct Cycle {
  std::string source;          // for messages: the file name or the profile name
  std::vector<double> times;   // strictly increasing, finite
  std::vector<CycleColumn> columns;
  // Start values a built-in profile brings for inputs it does not vary;
  // --set overrides them.
  std::array<std::optional<double>, kInputCount> presets{};
  // Length of the run when --duration is not given.
  double endTime = 0.0;

  const CycleColumn* ColumnForSlot(int slot) const {
    for (const auto& c : columns) {
      if (c.slot == slot) return &c;
    }
    return nullptr;
  }
};

// Reads a cycle file: a header row naming the columns (time_s plus host
// inputs by name, or power_kW instead of current1_A), then one row of
// numbers per time. Throws UsageError naming file:line:column on bad input.
Cycle ReadCycleCsv(const std::filesystem::path& path, const std::string& displayName);

}  // namespace kivra::host
