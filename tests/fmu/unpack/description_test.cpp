// Each .fmu as an importer reads it before loading anything: the archive's
// entries, the model description's variables, units, structure and
// capabilities, and the documentation page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "fmu_archive.h"
#include "parsed_description.h"

namespace kivra::internal::fmu_test {
namespace {

struct Opened {
  FmuArchive archive;
  ParsedDescription description;
  std::string documentation;
};

// The parameter is the major FMI version, 2 or 3. Where names differ between the two standards,
// the tests choose by it.
class DescriptionTest : public ::testing::TestWithParam<int> {
 protected:
  // Runs again before each test. When an assertion fails here GoogleTest skips the test body, so
  // the tests can rely on a parsed description and a loaded page.
  void SetUp() override {
    const char* root = std::getenv("KIVRA_FMU_DIR");
    ASSERT_NE(root, nullptr) << "KIVRA_FMU_DIR names the folder with fmi2/ and fmi3/";
    const auto path = std::filesystem::path(root) / ("fmi" + std::to_string(GetParam())) /
                      "KIVRA_Battery.fmu";
    std::string error, xml;
    ASSERT_TRUE(fmu_.archive.Open(path, error)) << error;
    ASSERT_TRUE(fmu_.archive.Read("modelDescription.xml", xml, error)) << error;
    ASSERT_TRUE(ParseModelDescription(xml, fmu_.description, error)) << error;
    ASSERT_TRUE(fmu_.archive.Read("documentation/index.html", fmu_.documentation, error)) << error;
  }
  const ParsedDescription& d() const { return fmu_.description; }
  // The pointer leads into the fixture's own list and is null for an unknown name.
  const ParsedVariable* Find(const std::string& name) const {
    for (const ParsedVariable& v : d().variables) {
      if (v.name == name) return &v;
    }
    return nullptr;
  }

  Opened fmu_;
};

TEST_P(DescriptionTest, ArchiveHoldsTheDescriptionDocumentationAndBinaries) {
  const bool v3 = GetParam() == 3;
  // The two standards name the platform folders differently: linux64 in FMI 2 is x86_64-linux in
  // FMI 3.
  std::set<std::string> expected = {
      "modelDescription.xml", "documentation/index.html",
      std::string("binaries/") + (v3 ? "x86_64-linux" : "linux64") + "/KIVRA_Battery.so"};
  // Only the presence of the variable counts, not its value.
  if (std::getenv("KIVRA_FMU_WITH_WINDOWS") != nullptr) {
    expected.insert(std::string("binaries/") + (v3 ? "x86_64-windows" : "win64") +
                    "/KIVRA_Battery.dll");
  }
  const std::vector<std::string> entries = fmu_.archive.Entries();
  // Compared as sets, so the order in the archive is free, but an entry too many fails just as a
  // missing one does.
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
  EXPECT_EQ(d().fmi_version, v3 ? "3.0" : "2.0");
  EXPECT_EQ(d().model_identifier, "KIVRA_Battery");
}

// What the model does with each variable, as its documentation says.
TEST_P(DescriptionTest, CausalityAndVariabilitySayWhatTheModelDoes) {
  // A selection, not the full list: a variable absent from this table is covered only by the
  // checks and counts further down.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"current1_A", {"input", "continuous"}},      {"current2_A", {"input", "continuous"}},
      {"ambient_temp_C", {"input", "continuous"}},  {"passthru_in", {"input", "continuous"}},
      {"soc_init", {"parameter", "fixed"}},         {"temp_init_C", {"parameter", "fixed"}},
      {"capacity_Ah", {"parameter", "tunable"}},    {"n_parallel", {"parameter", "tunable"}},
      {"n_series", {"parameter", "tunable"}},       {"volts_gain", {"parameter", "tunable"}},
      {"thermal_mass_JK", {"parameter", "tunable"}}, {"heat_cond_WK", {"parameter", "tunable"}},
      {"result_file", {"parameter", "fixed"}},      {"n_series_out", {"output", "discrete"}},
      {"BATT_capacity_Ah", {"output", "discrete"}}, {"passthru_out", {"output", "continuous"}},
      {"batt_volts_V", {"output", "continuous"}},   {"term_volts_V", {"local", "continuous"}},
      {"heat_lag_W", {"local", "continuous"}},      {"charge_rate_A", {"local", "continuous"}},
      {"time", {"independent", "continuous"}},
  };
  for (const auto& [name, kind] : expected) {
    const ParsedVariable* v = Find(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(std::make_pair(v->causality, v->variability), kind) << name;
  }
  for (const char* unused : {"spare_in6", "spare_in7"}) EXPECT_EQ(Find(unused), nullptr);
  std::set<std::string> names;
  std::set<uint32_t> refs;
  int outputs = 0, locals = 0, independents = 0;
  for (const ParsedVariable& v : d().variables) {
    // insert reports false in second when the value was there already, which is how a duplicate is
    // caught.
    EXPECT_TRUE(names.insert(v.name).second) << "name twice: " << v.name;
    EXPECT_TRUE(refs.insert(v.value_reference).second) << "value reference twice: " << v.name;
    EXPECT_FALSE(v.description.empty()) << v.name;
    // Each comparison adds 0 or 1 to its count.
    outputs += v.causality == "output";
    locals += v.causality == "local";
    independents += v.causality == "independent";
  }
  EXPECT_EQ(outputs, 13);
  EXPECT_EQ(locals, 7 + 8);  // the states and the signals that are not outputs
  EXPECT_EQ(independents, 1);
}

// The defaults of kivra-host.
TEST_P(DescriptionTest, StartValuesAreTheHostDefaults) {
  const std::map<std::string, double> defaults = {
      {"current1_A", 0},      {"current2_A", 0},   {"passthru_in", 0},     {"ambient_temp_C", 25},
      {"capacity_Ah", 4.4},   {"soc_init", 0.5},   {"n_parallel", 1},      {"n_series", 8},
      {"temp_init_C", 25},    {"volts_gain", 1},   {"thermal_mass_JK", 1000}, {"heat_cond_WK", 1}};
  // The loop goes over the variables and not the table, so a new numeric input or parameter fails
  // until its default is entered above. An output, a local or the clock must have no start value
  // at all.
  for (const ParsedVariable& v : d().variables) {
    const bool needs_start = v.causality == "input" || v.causality == "parameter";
    EXPECT_EQ(v.start.has_value(), needs_start) << v.name;
    // A string start is not a number, and std::stod would throw on it.
    if (!needs_start || v.type == "String") continue;
    ASSERT_TRUE(defaults.count(v.name)) << v.name;
    EXPECT_EQ(std::stod(*v.start), defaults.at(v.name)) << v.name;
  }
  EXPECT_EQ(Find("result_file")->start.value_or("unset"), "");
}

TEST_P(DescriptionTest, OutputsListExactlyTheOutputsInOrder) {
  // Positions in the variable list, counted from 0 for both versions. The vectors are compared
  // whole, so order and duplicates matter as well as membership.
  std::vector<size_t> outputs;
  for (size_t i = 0; i < d().variables.size(); ++i) {
    if (d().variables[i].causality == "output") outputs.push_back(i);
  }
  EXPECT_EQ(d().outputs, outputs);
  // Every output is calculated at initialization.
  EXPECT_EQ(d().initial_unknowns, outputs);
}

TEST_P(DescriptionTest, EveryUnitIsDefinedInSiBaseUnits) {
  const std::set<std::string> defined(d().units.begin(), d().units.end());
  std::set<std::string> used;
  for (const ParsedVariable& v : d().variables) {
    if (!v.unit.empty()) used.insert(v.unit);
  }
  // Equality works both ways: it catches a unit that is used without a definition and a definition
  // that no variable uses.
  EXPECT_EQ(used, defined);
  EXPECT_TRUE(d().units_without_base.empty());
  EXPECT_EQ(Find("batt_temp_C")->unit, "degC");
  // Fractions and factors are of unit 1; what passes through has none.
  for (const char* name : {"ees_SOC", "soc_init", "volts_gain"}) {
    EXPECT_EQ(Find(name)->unit, "1") << name;
  }
  EXPECT_EQ(Find("passthru_out")->unit, "");
}

// Each variable says what it is in words of its own, and names only
// variables that exist.
TEST_P(DescriptionTest, EveryVariableHasADescriptionOfItsOwn) {
  std::map<std::string, std::string> first_with;
  std::set<std::string> names;
  for (const ParsedVariable& v : d().variables) names.insert(v.name);
  for (const ParsedVariable& v : d().variables) {
    EXPECT_FALSE(v.description.empty()) << v.name;
    // emplace leaves an existing entry alone, so on a repeat the iterator points to the variable
    // that had the text first, and the message can name both.
    const auto [it, fresh] = first_with.emplace(v.description, v.name);
    EXPECT_TRUE(fresh) << v.name << " repeats the description of " << it->second;
    // The lower-case copy serves only to find the pattern, also at the start of a sentence. It has
    // the same length as the original, so a position found in it fits both, and the name is cut
    // from the original because names are case-sensitive.
    std::string lower = v.description;
    // std::tolower is undefined for negative values, which a plain char can have for bytes above
    // 127; hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* pattern : {"the input ", "the output ", "the parameter "}) {
      const size_t at = lower.find(pattern);
      if (at == std::string::npos) continue;
      const size_t from = at + std::strlen(pattern);
      // From "the input current1_A, in" the cut starts at the c and ends before the comma, giving
      // current1_A. With no delimiter left, the length is larger than the rest and substr stops at
      // the end of the text.
      const std::string named =
          v.description.substr(from, v.description.find_first_of(" ,;()", from) - from);
      EXPECT_TRUE(names.count(named)) << v.name << " names " << named;
    }
  }
}

TEST_P(DescriptionTest, CapabilitiesAndDefaultExperiment) {
  const bool v3 = GetParam() == 3;
  // The state capabilities differ by one letter, FMUstate in FMI 2 and FMUState in FMI 3, and the
  // lookup is case-sensitive.
  std::map<std::string, std::string> expected = {
      {"canHandleVariableCommunicationStepSize", "true"},
      {"canBeInstantiatedOnlyOncePerProcess", "false"},
      {v3 ? "canGetAndSetFMUState" : "canGetAndSetFMUstate", "true"},
      {v3 ? "canSerializeFMUState" : "canSerializeFMUstate", "true"}};
  if (v3) expected["fixedInternalStepSize"] = "0.001";
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(d().co_simulation.count(name) ? d().co_simulation.at(name) : "absent", value) << name;
  }
  ASSERT_TRUE(d().default_experiment.count("stopTime"));
  ASSERT_TRUE(d().default_experiment.count("stepSize"));
  const double step = std::stod(d().default_experiment.at("stepSize"));
  EXPECT_GT(std::stod(d().default_experiment.at("stopTime")), 0.0);
  // The suggested step must be a whole number of 1 ms model steps. Adding 0.5 and truncating
  // rounds to the nearest count: 0.01 gives 10, which equals the quotient, while 0.0015 would give
  // 1.5 against 2 and fail.
  EXPECT_EQ(step / 0.001, static_cast<double>(static_cast<long>(step / 0.001 + 0.5)));
  EXPECT_EQ(d().token.size(), 38u);
}

// The counts are integers; every variable the model has a range for says it
// in min and max, the others say nothing.
TEST_P(DescriptionTest, TypesAndRangesAreThoseTheModelComputesWith) {
  const bool v3 = GetParam() == 3;
  // A null max means that the description must state no upper limit.
  struct Range {
    bool integer;
    const char* min;
    const char* max;
  };
  // A min is inclusive, so the smallest positive normal double stands in for "greater than zero"
  // where zero itself is refused, as for capacity_Ah. The counts end at the largest 32-bit signed
  // integer.
  const std::map<std::string, Range> ranged = {
      {"n_series", {true, "1", "2147483647"}},
      {"n_parallel", {true, "1", "2147483647"}},
      {"capacity_Ah", {false, "2.2250738585072014e-308", nullptr}},
      {"thermal_mass_JK", {false, "2.2250738585072014e-308", nullptr}},
      {"soc_init", {false, "0", "1"}},
      {"heat_cond_WK", {false, "0", nullptr}},
  };
  for (const ParsedVariable& v : d().variables) {
    const auto it = ranged.find(v.name);
    if (it == ranged.end()) {
      // A variable that gains a range in the description has to be added to the table, or it fails
      // here.
      EXPECT_FALSE(v.min || v.max) << v.name;
      EXPECT_EQ(v.type, v.type == "String" ? "String" : v3 ? "Float64" : "Real") << v.name;
      continue;
    }
    const Range& r = it->second;
    EXPECT_EQ(v.type, r.integer ? (v3 ? "Int32" : "Integer") : (v3 ? "Float64" : "Real"))
        << v.name;
    // Must stop the test when absent, because the next line dereferences it.
    ASSERT_TRUE(v.min) << v.name;
    // Compared as numbers, so another spelling of the same double passes.
    EXPECT_EQ(std::strtod(v.min->c_str(), nullptr), std::strtod(r.min, nullptr)) << v.name;
    EXPECT_EQ(v.max.has_value(), r.max != nullptr) << v.name;
    if (v.max && r.max) {
      EXPECT_EQ(std::strtod(v.max->c_str(), nullptr), std::strtod(r.max, nullptr)) << v.name;
    }
  }
}

TEST_P(DescriptionTest, DocumentationNamesEveryVariable) {
  for (const ParsedVariable& v : d().variables) {
    // The tags are part of the search, so n_series is not taken as documented just because
    // n_series_out is.
    EXPECT_NE(fmu_.documentation.find("<code>" + v.name + "</code>"), std::string::npos) << v.name;
  }
  EXPECT_NE(fmu_.documentation.find("0.001"), std::string::npos);
}

// Runs each test for both versions, with fmi2 or fmi3 as the suffix of its name. SetUp builds the
// folder name from the same number.
INSTANTIATE_TEST_SUITE_P(Fmi, DescriptionTest, ::testing::Values(2, 3),
                         [](const auto& info) { return "fmi" + std::to_string(info.param); });

}  // namespace
}  // namespace kivra::internal::fmu_test
