/*
 * Holds the fixed list of the FMU's variables and turns it, once per process, into the joined
 * table that the lookups serve. The join walks the rows in order, takes unit, description, default
 * and range from the library's tables, then lays the FMU's own texts and the input dependencies
 * over them. The first lookup triggers the join and later ones share its constant result, so spans
 * and pointers handed out stay valid. One row unknown to the library empties the whole table and
 * leaves a message instead.
 */
#include "fmu/variable_table.h"

#include <array>
#include <cstring>
#include <vector>

#include "fmu/fmu_identity.h"
#include "kivra/kivra.h"
#include "model/variables.h"

namespace kivra::internal::fmu {

namespace {

using C = Causality;
using S = Source;
using V = Variability;

// Value references are unique across all variables; the ranges keep the kinds apart.
constexpr std::array kSpecs{
    VariableSpec{"time", nullptr, S::kTime, 0, C::kIndependent, V::kContinuous, nullptr},

    VariableSpec{"current1_A", nullptr, S::kInput, 1, C::kInput, V::kContinuous, nullptr},
    VariableSpec{"current2_A", nullptr, S::kInput, 2, C::kInput, V::kContinuous, nullptr},
    VariableSpec{"ambient_temp_C", nullptr, S::kInput, 3, C::kInput, V::kContinuous, nullptr},
    VariableSpec{"passthru_in", nullptr, S::kInput, 4, C::kInput, V::kContinuous, nullptr},

    // Read by every step: may change between communication steps.
    VariableSpec{"capacity_Ah", nullptr, S::kInput, 10, C::kParameter, V::kTunable, nullptr},
    VariableSpec{"n_parallel", nullptr, S::kInput, 11, C::kParameter, V::kTunable, nullptr},
    VariableSpec{"n_series", nullptr, S::kInput, 12, C::kParameter, V::kTunable, nullptr},
    VariableSpec{"volts_gain", nullptr, S::kInput, 13, C::kParameter, V::kTunable, nullptr},
    VariableSpec{"thermal_mass_JK", nullptr, S::kInput, 14, C::kParameter, V::kTunable, nullptr},
    VariableSpec{"heat_cond_WK", nullptr, S::kInput, 15, C::kParameter, V::kTunable, nullptr},
    // Read by the first step only.
    VariableSpec{"soc_init", nullptr, S::kInput, 16, C::kParameter, V::kFixed,
                 "read once, by the first step"},
    VariableSpec{"temp_init_C", nullptr, S::kInput, 17, C::kParameter, V::kFixed,
                 "read once, by the first step"},
    VariableSpec{"result_file", nullptr, S::kResultFile, 20, C::kParameter, V::kFixed,
                 nullptr},
    VariableSpec{"parameter_file", nullptr, S::kParameterFile, 21, C::kParameter, V::kFixed,
                 nullptr},

    VariableSpec{"batt_current_A", nullptr, S::kOutput, 100, C::kOutput, V::kContinuous, nullptr},
    VariableSpec{"batt_volts_V", nullptr, S::kOutput, 101, C::kOutput, V::kContinuous, nullptr},
    VariableSpec{"batt_ocv_V", nullptr, S::kOutput, 102, C::kOutput, V::kContinuous, nullptr},
    VariableSpec{"ees_SOC", nullptr, S::kOutput, 103, C::kOutput, V::kContinuous, nullptr},
    VariableSpec{"batt_max_dis_pwr_kW", nullptr, S::kOutput, 104, C::kOutput, V::kContinuous,
                 nullptr},
    VariableSpec{"batt_max_chg_pwr_kW", nullptr, S::kOutput, 105, C::kOutput, V::kContinuous,
                 nullptr},
    VariableSpec{"batt_temp_C", nullptr, S::kOutput, 106, C::kOutput, V::kContinuous, nullptr},
    // Follows the tunable capacity only.
    VariableSpec{"BATT_capacity_Ah", nullptr, S::kOutput, 107, C::kOutput, V::kDiscrete, nullptr},
    VariableSpec{"batt_rs_dis_ohm", nullptr, S::kOutput, 108, C::kOutput, V::kContinuous,
                 nullptr},
    VariableSpec{"batt_rs_chg_ohm", nullptr, S::kOutput, 109, C::kOutput, V::kContinuous,
                 nullptr},
    VariableSpec{"n_series_out", "n_series", S::kOutput, 110, C::kOutput, V::kDiscrete, nullptr},
    VariableSpec{"passthru_out", "passthru_in", S::kOutput, 111, C::kOutput, V::kContinuous,
                 nullptr},
    VariableSpec{"batt_heat_W", nullptr, S::kOutput, 112, C::kOutput, V::kContinuous, nullptr},

    VariableSpec{"temp_state", nullptr, S::kState, 200, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"charge_As", nullptr, S::kState, 201, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"v_rc_st_V", nullptr, S::kState, 202, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"v_rc_lt_V", nullptr, S::kState, 203, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"energy_kWs", nullptr, S::kState, 204, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"dis_energy_kWs", nullptr, S::kState, 205, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"heat_lag_W", nullptr, S::kState, 206, C::kLocal, V::kContinuous, nullptr},

    VariableSpec{"term_volts_V", nullptr, S::kSignal, 300, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"init_charge_As", nullptr, S::kSignal, 301, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"charge_rate_A", nullptr, S::kSignal, 302, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"chem_pwr_kW", nullptr, S::kSignal, 303, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"dis_chem_pwr_kW", nullptr, S::kSignal, 304, C::kLocal, V::kContinuous,
                 nullptr},
    VariableSpec{"rc_st_dvdt", nullptr, S::kSignal, 305, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"rc_lt_dvdt", nullptr, S::kSignal, 306, C::kLocal, V::kContinuous, nullptr},
    VariableSpec{"temp_dTdt", nullptr, S::kSignal, 307, C::kLocal, V::kContinuous, nullptr},
};

// What the FMU says of a variable where the library's table, written for
// every door, does not fit the FMU: the FMU names the outputs that repeat
// an input or parameter differently, holds the first voltage otherwise than
// the exports, and tells apart variables whose library texts are the same;
// fractions and factors, dimensionless in the library, have the unit 1.
struct FmuText {
  // Compared with the FMI name, not the library's: the entry for n_series_out applies to that
  // output and leaves the parameter n_series alone. An entry that matches no row has no effect and
  // raises no error.
  const char* name;
  // A text given here also drops the row's note, because the note is appended before the override.
  // soc_init has nullptr here, so it keeps its note and changes only its unit.
  const char* description;  // nullptr: the library's (with the row's note)
  const char* unit;         // nullptr: the library's
};
constexpr FmuText kFmuTexts[] = {
    {"passthru_in", "Any value, returned unchanged as the output passthru_out", nullptr},
    {"capacity_Ah", "Capacity: the charge that SOC 1 stands for", nullptr},
    {"volts_gain", "Factor on the terminal voltage", "1"},
    {"soc_init", nullptr, "1"},
    {"batt_volts_V",
     "Terminal voltage held from the previous 1 ms step; before the first step, the terminal "
     "voltage at the start (term_volts_V is this step's)",
     nullptr},
    {"ees_SOC", "State of charge (fraction, 1 = full)", "1"},
    {"BATT_capacity_Ah", "The parameter capacity_Ah as the model uses it", nullptr},
    {"n_series_out", "The parameter n_series, unchanged", nullptr},
    {"passthru_out", "The input passthru_in, unchanged", nullptr},
    {"temp_state", "Pack temperature, the integrated state (the output batt_temp_C reads it)",
     nullptr},
    {"term_volts_V",
     "Terminal voltage of this step (x volts_gain); batt_volts_V holds the previous step's",
     nullptr},
};

// The inputs each output depends on at a communication point ("|"-separated;
// outputs not listed depend on none: they follow the states and parameters).
// batt_volts_V only before the first step, where it is the terminal voltage
// at the start.
struct OutputDependencies {
  // The FMI name of an output; as with the texts above, an unmatched name is silently ignored.
  const char* name;
  // Copied unchanged into Variable::depends_on, so the names here must be FMI names of rows with
  // causality input.
  const char* inputs;
};
constexpr const char* kCurrents = "current1_A|current2_A";
// batt_temp_C, for example, is not listed, so its depends_on stays "" and it counts as depending
// on no input.
constexpr OutputDependencies kOutputDependencies[] = {
    {"batt_current_A", kCurrents}, {"batt_volts_V", kCurrents},    {"batt_ocv_V", kCurrents},
    {"batt_rs_dis_ohm", kCurrents}, {"batt_rs_chg_ohm", kCurrents}, {"batt_heat_W", kCurrents},
    {"passthru_out", "passthru_in"},
};

using InfoLookup = const kivra_variable_info* (*)(int32_t);

// Linear search by exact, case-sensitive name; the first match wins. Rows that are null or have no
// name are skipped, and -1 means not found. It serves the output, state and signal tables, which
// share the InfoLookup signature.
int32_t FindInTable(InfoLookup info, int32_t count, const char* name) {
  for (int32_t i = 0; i < count; ++i) {
    const kivra_variable_info* row = info(i);
    if (row != nullptr && row->name != nullptr && std::strcmp(row->name, name) == 0) return i;
  }
  return -1;
}

// Searches only the table that belongs to source, so a name present among both inputs and outputs
// is not ambiguous. index is written on every path: the position in that table, or -1 together
// with a nullptr result.
const kivra_variable_info* LibraryRow(Source source, const char* name, int32_t& index) {
  switch (source) {
    case S::kInput:
      index = kivra_input_index(name);
      return index < 0 ? nullptr : kivra_input_info(index);
    case S::kOutput:
      index = FindInTable(kivra_output_info, kivra_output_count(), name);
      return index < 0 ? nullptr : kivra_output_info(index);
    case S::kState:
      index = FindInTable(kivra_state_info, kivra_state_count(), name);
      return index < 0 ? nullptr : kivra_state_info(index);
    case S::kSignal:
      index = FindInTable(kivra_signal_info, kivra_signal_count(), name);
      return index < 0 ? nullptr : kivra_signal_info(index);
    // These sources have no row in the library. They are listed instead of a default label so that
    // a compiler which checks enum switches can report a newly added Source.
    case S::kTime:
    case S::kResultFile:
    case S::kParameterFile:
      break;
  }
  index = -1;
  return nullptr;
}

// Either rows is complete and problem is empty, or rows is empty and problem says which name was
// not found.
struct JoinedTable {
  std::vector<Variable> rows;
  std::string problem;
};

// Builds the rows in the order of kSpecs. For the text the order of steps matters: library
// description first, then the note, then the FMU's override, which replaces both.
JoinedTable Join() {
  JoinedTable table;
  for (const VariableSpec& fmiRow : kSpecs) {
    // Positional initialization: the values must follow the member order of Variable. The index -1
    // remains for time and the two file paths, which never reach the library lookup.
    Variable v{&fmiRow, -1, fmiRow.name, "", "", false, false, false, 0.0, "", "", {}, {}};
    if (fmiRow.source == S::kTime) {
      v.unit = "s";
      v.description = "Model time: the start time plus the number of 1 ms steps taken x 0.001 s";
    } else if (fmiRow.source == S::kResultFile) {
      v.is_string = true;
      v.has_start = true;
      v.description =
          "Path of a result MAT-file written at terminate (variable rt_tout: the model times "
          "of the last 1000 steps, counted from 0), checked when initialization ends; an "
          "existing file is replaced only if it is a MAT-file; empty: no file";
    } else if (fmiRow.source == S::kParameterFile) {
      v.is_string = true;
      v.has_start = true;
      v.string_start = Identity().parameter_file;
      v.description =
          "Path of the cell's JSON parameter set, a relative one inside the FMU's resources "
          "folder, loaded when initialization starts; empty: the built-in 4.4 Ah cell";
    } else {
      // The row for n_series_out looks up "n_series", and since its source is kOutput it finds the
      // library's output of that name, not the parameter with reference 12.
      const char* api_name = fmiRow.api_name != nullptr ? fmiRow.api_name : fmiRow.name;
      const kivra_variable_info* row = LibraryRow(fmiRow.source, api_name, v.index);
      if (row == nullptr) {
        // Rows joined so far are discarded, so no caller can work with part of a table:
        // Variables() is then empty and FindVariable() finds nothing.
        table.rows.clear();
        table.problem = std::string("the library has no variable '") + api_name + "'";
        return table;
      }
      // The library may leave a text null; a std::string must not be built from a null pointer, so
      // it becomes "".
      v.unit = row->unit != nullptr ? row->unit : "";
      v.description = row->description != nullptr ? row->description : "";
      // kInput covers both FMI inputs and the numeric parameters, so both get a start value and a
      // range here.
      if (fmiRow.source == S::kInput) {
        v.has_start = true;
        v.start = kivra_input_default(v.index);
        // Indexed by the library's input position, not by value reference, so kInputRanges must
        // keep the order of the library's input array.
        const InputRange& range = kInputRanges[v.index];
        v.is_integer = range.whole;
        // Each bound is tested separately, and one at the finite limit counts as no bound: a range
        // from kFiniteLow to 5 would give max = 5 and leave min unset.
        if (!range.any && range.low > kFiniteLow) v.min = range.low;
        if (!range.any && range.high < kFiniteHigh) v.max = range.high;
      }
    }
    if (fmiRow.note != nullptr) {
      // The separator is added only after existing text, so soc_init reads as the library's
      // description, "; " and then "read once, by the first step".
      v.description += v.description.empty() ? "" : "; ";
      v.description += fmiRow.note;
    }
    for (const FmuText& text : kFmuTexts) {
      if (v.name != text.name) continue;
      if (text.description != nullptr) v.description = text.description;
      if (text.unit != nullptr) v.unit = text.unit;
    }
    for (const OutputDependencies& d : kOutputDependencies) {
      if (v.name == d.name) v.depends_on = d.inputs;
    }
    table.rows.push_back(std::move(v));
  }
  return table;
}

// The join runs on the first call, and the language guarantees that concurrent first calls still
// run it only once. A failed join is kept as well and is not tried again.
const JoinedTable& Joined() {
  static const JoinedTable table = Join();
  return table;
}

}  // namespace

// Independent of the join: the rows are available even when the library's tables do not match.
std::span<const VariableSpec> VariableSpecs() { return kSpecs; }

// When problem is not null, *problem is set on every call, also on success, where it points to an
// empty string. Callers must therefore test the string and not the pointer.
std::span<const Variable> Variables(const std::string** problem) {
  const JoinedTable& table = Joined();
  if (problem != nullptr) *problem = &table.problem;
  return table.rows;
}

// A value reference is not a position: the numbers have gaps, so 20 finds result_file while 18
// gives nullptr. Reference 0 is valid and means time. After a failed join every reference gives
// nullptr.
const Variable* FindVariable(uint32_t value_reference) {
  for (const Variable& v : Joined().rows) {
    if (v.fmiRow->value_reference == value_reference) return &v;
  }
  return nullptr;
}

// The strings are the spellings FMI uses for the causality attribute in the model description, so
// they must not be reworded. "" is returned only for a value outside the enum.
const char* CausalityName(Causality causality) {
  switch (causality) {
    case C::kIndependent: return "independent";
    case C::kInput: return "input";
    case C::kParameter: return "parameter";
    case C::kOutput: return "output";
    case C::kLocal: return "local";
  }
  return "";
}

// As with causality, these are FMI's own attribute values, and "" is left for a value outside the
// enum.
const char* VariabilityName(Variability variability) {
  switch (variability) {
    case V::kFixed: return "fixed";
    case V::kTunable: return "tunable";
    case V::kDiscrete: return "discrete";
    case V::kContinuous: return "continuous";
  }
  return "";
}

}  // namespace kivra::internal::fmu
