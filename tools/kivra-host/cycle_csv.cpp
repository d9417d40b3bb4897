/*
 * Reads a whole CSV cycle file into memory and turns it into times and one value list per input
 * column. The first non-blank line is the header, from which a map from cell position to column is
 * built; later non-blank lines are split the same way and stored through that map. Bad input ends
 * the read with a UsageError, so a caller gets either a complete Cycle or an exception.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "cycle.h"
#include "number_text.h"
#include "usage_error.h"

namespace kivra::host {

namespace {

// The text is a view into the buffer held by ReadCycleCsv and is valid only as long as that
// buffer. It is kept untrimmed, so column counts from the cell's first character, blanks included.
struct Cell {
  std::string_view text;
  std::size_t column;  // 1-based character position of the cell in its line
};

// Empty cells are kept: "1,,2" gives three cells at columns 1, 3 and 4, and a trailing comma adds
// an empty last cell. Quotes have no special meaning.
std::vector<Cell> SplitCells(std::string_view line) {
  std::vector<Cell> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    cells.push_back({line.substr(start, end - start), start + 1});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return cells;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsBlankLine(std::string_view line) { return TrimBlanks(line).empty(); }

std::string Where(const std::string& file, std::size_t line, std::size_t column) {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

std::string ExpectedColumns() {
  std::string names;
  for (auto n : kInputNames) names += std::string(n) + " ";
  return "expected time_s and any of: " + names + "(or power_kW instead of current1_A)";
}

}  // namespace

Cycle ReadCycleCsv(const std::filesystem::path& path, const std::string& displayName) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read cycle file '" + displayName + "'");
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw UsageError("cannot read cycle file '" + displayName + "'");
  std::string text = content.str();
  std::string_view rest = text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // UTF-8 byte-order mark

  Cycle cycle;
  cycle.source = displayName;
  int timeIndex = -1;
  std::vector<int> cellColumn;  // cell position -> index into cycle.columns (-1: time)
  std::size_t lineNumber = 0;
  bool haveHeader = false;

  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line without a newline takes the whole remainder, and the empty view then ends the
    // loop.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    // Blank lines are counted before they are skipped, so reported numbers match the lines of the
    // file.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsBlankLine(line)) continue;
    const std::vector<Cell> cells = SplitCells(line);

    if (!haveHeader) {
      haveHeader = true;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string name(TrimBlanks(cells[i].text));
        const std::string where = Where(displayName, lineNumber, cells[i].column);
        // Comparing names also catches a second time_s, which has no slot and would pass the slot
        // check below.
        for (std::size_t j = 0; j < i; ++j) {
          if (TrimBlanks(cells[j].text) == name) {
            throw UsageError(where + "column '" + name + "' appears twice");
          }
        }
        if (name == kTimeColumn) {
          timeIndex = static_cast<int>(i);
          cellColumn.push_back(-1);
          continue;
        }
        const bool isPower = name == kPowerColumn;
        const int slot = isPower ? kCurrent1 : FindInput(name);
        if (slot < 0) {
          throw UsageError(where + "unknown column '" + name + "'; " + ExpectedColumns());
        }
        // power_kW takes the slot of current1_A, so the two collide here although their names
        // differ.
        if (cycle.ColumnForSlot(slot) != nullptr) {
          throw UsageError(where + "columns power_kW and current1_A both give the current; "
                                   "give one of them");
        }
        // The size before the push is the new column's index. A header of power_kW,time_s gives
        // the map 0, -1.
        cellColumn.push_back(static_cast<int>(cycle.columns.size()));
        cycle.columns.push_back({name, slot, isPower, {}});
      }
      if (timeIndex < 0) {
        throw UsageError(Where(displayName, lineNumber, 1) +
                         "the header has no time_s column; " + ExpectedColumns());
      }
      continue;
    }

    // Requiring full rows keeps each column's values as long as times, so one index serves both.
    if (cells.size() != cellColumn.size()) {
      throw UsageError(Where(displayName, lineNumber, 1) + "row has " +
                       std::to_string(cells.size()) + " cells, the header names " +
                       std::to_string(cellColumn.size()) + " columns");
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string where = Where(displayName, lineNumber, cells[i].column);
      const std::string columnName =
          cellColumn[i] < 0 ? std::string(kTimeColumn) : cycle.columns[cellColumn[i]].name;
      const std::optional<double> value = ParseNumber(cells[i].text);
      if (!value) {
        throw UsageError(where + "'" + std::string(TrimBlanks(cells[i].text)) +
                         "' in column " + columnName + " is not a number");
      }
      // Only time_s must be finite; input values are stored as parsed.
      if (cellColumn[i] >= 0) {
        cycle.columns[cellColumn[i]].values.push_back(*value);
        continue;
      }
      if (!std::isfinite(*value)) {
        throw UsageError(where + "time_s must be a finite number, got '" +
                         std::string(TrimBlanks(cells[i].text)) + "'");
      }
      // Equal times are refused too. The message uses 17 significant digits so that two
      // neighbouring doubles print differently.
      if (!cycle.times.empty() && !(*value > cycle.times.back())) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "time_s must increase from row to row: %.17g follows %.17g",
                      *value, cycle.times.back());
        throw UsageError(where + buf);
      }
      cycle.times.push_back(*value);
    }
  }

  if (!haveHeader) throw UsageError(displayName + ": the cycle file is empty (no header row)");
  if (cycle.times.empty()) throw UsageError(displayName + ": the cycle has no data rows");
  cycle.endTime = cycle.times.back();
  return cycle;
}

}  // namespace kivra::host
