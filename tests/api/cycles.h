// Input sequences for comparing the doors of the library: one row of the 14
// host inputs per 1 ms step.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/variables.h"

namespace kivra::internal::test {

using InputRows = std::vector<double>;  // steps x 14, row-major

inline void AppendRow(InputRows& rows, const double* row) { rows.insert(rows.end(), row, row + 14); }

// Current reversing every second between 40 A discharge and 35 A charge.
inline InputRows DynamicProfile(int64_t steps, double scale = 1.0) {
  InputRows rows;
  double row[14];
  for (int i = 0; i < 14; ++i) row[i] = kInputDefaults[i];
  for (int64_t k = 0; k < steps; ++k) {
    row[0] = ((k / 1000) % 2 == 0 ? 40.0 : -35.0) * scale;
    row[2] = static_cast<double>(k);
    AppendRow(rows, row);
  }
  return rows;
}

// A cycle file of the host's form (time_s plus input columns, each row held
// until the next), at 1 ms steps to hold_after_s past its last row. Inputs
// the file does not give take the defaults.
inline InputRows CycleFromCsv(const std::string& path, double hold_after_s) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::string line;
  std::getline(file, line);
  std::vector<int> column;  // input index of each column after time_s
  {
    std::stringstream header(line);
    std::string name;
    std::getline(header, name, ',');
    while (std::getline(header, name, ',')) column.push_back(FindInput(name.c_str()));
  }
  std::vector<std::vector<double>> table;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    std::stringstream cells(line);
    std::string cell;
    std::vector<double> values;
    // strtod, not stod: subnormal and huge values are cycle data too.
    while (std::getline(cells, cell, ',')) values.push_back(std::strtod(cell.c_str(), nullptr));
    table.push_back(values);
  }
  InputRows rows;
  double row[14];
  for (int i = 0; i < 14; ++i) row[i] = kInputDefaults[i];
  const double end_s = table.back()[0] + hold_after_s;
  size_t at = 0;
  for (int64_t k = 0;; ++k) {
    const double t = static_cast<double>(k) * 0.001;
    if (t >= end_s) break;
    while (at < table.size() && table[at][0] <= t) {
      for (size_t c = 0; c < column.size(); ++c) {
        if (column[c] >= 0) row[column[c]] = table[at][c + 1];
      }
      ++at;
    }
    AppendRow(rows, row);
  }
  return rows;
}

}  // namespace kivra::internal::test
