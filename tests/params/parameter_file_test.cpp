// The file format: round trips to the same doubles, the committed examples,
// the rules a file cannot break (non-finite values, sizes), and writing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "example_sets.h"
#include "params/parameter_file.h"
#include "support/temp_dir.h"

namespace kivra::internal::params {
namespace {

using test::ExamplePath;
using test::LoadExample;

// Binary mode keeps the bytes as stored, with no newline translation, so the result can be
// compared exactly with the writer's text. A file that cannot be opened gives an empty string,
// which shows up as a mismatch in the caller.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares doubles by their bytes, not with ==, so 0.0 and -0.0 count as different and a NaN
// equals itself only with the same bits. This is what bit for bit means in the round-trip test.
bool SameData(const ParameterData& a, const ParameterData& b) {
  for (int key = 0; key < kParamKeyCount; ++key) {
    // The size comparison has to stand before memcmp: it ends the condition early when the lengths
    // differ, so the byte comparison does not read past the shorter vector.
    if (a.shapes[key] != b.shapes[key] || a.values[key].size() != b.values[key].size() ||
        std::memcmp(a.values[key].data(), b.values[key].data(),
                    a.values[key].size() * sizeof(double)) != 0) {
      return false;
    }
  }
  // Scalars outside the keyed arrays are compared one by one. A field added to the data needs a
  // line here too, or the round trip would not notice its loss.
  return a.name == b.name && a.description == b.description && a.source == b.source &&
         a.chargeLimitFollowsCapacity == b.chargeLimitFollowsCapacity &&
         std::memcmp(&a.chargeLimit_As, &b.chargeLimit_As, sizeof(double)) == 0 &&
         std::memcmp(&a.thermalMassFloor_JK, &b.thermalMassFloor_JK, sizeof(double)) == 0 &&
         std::memcmp(&a.heatLagTimeConstant_s, &b.heatLagTimeConstant_s, sizeof(double)) == 0;
}

class ExampleFile : public testing::TestWithParam<const char*> {};

// Each committed file is what the writer makes of the set it holds, and
// reading that text gives the same doubles again.
TEST_P(ExampleFile, IsTheWritersTextAndReadsBackBitForBit) {
  const ParameterSet set = LoadExample(GetParam());
  const std::string text = ParameterJson(set);
  EXPECT_EQ(text, ReadText(ExamplePath(GetParam())));
  LoadResult again = ReadParameterJson(text);
  // Stops the test when reading fails, because the next line dereferences the optional set.
  ASSERT_TRUE(again.set) << again.message;
  EXPECT_TRUE(SameData(again.set->data(), set.data()));
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFile,
                         testing::Values("builtin.json", "builtin-scaled.json",
                                         "example-20Ah-cell.json"),
                         [](const auto& info) {
                           // Test names may not hold '-' or '.', so each such character becomes
                           // '_': "example-20Ah-cell.json" turns into example_20Ah_cell_json. The
                           // cast matters because isalnum is undefined for a negative char.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(ParameterFile, BuiltInFileIsTheCompiledInSet) {
  EXPECT_EQ(ParameterJson(ParameterSet::BuiltIn()), ReadText(ExamplePath("builtin.json")));
  // Values equal to the built-in set's bind to the compiled-in record itself;
  // any other value (here the charge limit) gives a view of its own.
  EXPECT_EQ(&LoadExample("builtin.json").parameters(), &BuiltInBatteryParameters());
  const ParameterSet scaled = LoadExample("builtin-scaled.json");
  // Compares addresses, not values: the question is which record the set refers to.
  EXPECT_NE(&scaled.parameters(), &BuiltInBatteryParameters());
  EXPECT_TRUE(scaled.parameters().chargeLimitFollowsCapacity);
}

// Rules a JSON file cannot break (it has no NaN or infinity, and the sizes
// are large), checked on data made in memory.
struct DataCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*mutate)(ParameterData&);
  // The complete expected message, compared for equality, so a change of wording in a rule has to
  // be made here as well.
  const char* message;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Tables are stored flat, row by row, while messages name row and column. Entry 5 of the charge
// efficiency is reported as [1][1], so its rows hold 4 values (1 * 4 + 1); entry 8 of the charge
// voltages is reported as [1][0], so those rows hold 8.
const DataCase kDataCases[] = {
    {"nan_factor", [](ParameterData& d) { d.values[kFactorTempDischarge][3] = kNaN; },
     "power_factor_temperature.discharge[3]: must be finite, found nan"},
    {"infinite_breakpoint", [](ParameterData& d) { d.values[kImpTemp][1] = kInf; },
     "impedance.temperature_C[1]: breakpoint must be finite, found inf"},
    {"nan_efficiency", [](ParameterData& d) { d.values[kEffCharge][5] = kNaN; },
     "charge_efficiency.efficiency[1][1]: must be in (0, 1], found nan"},
    {"infinite_ocv", [](ParameterData& d) { d.values[kOcvCharge][8] = -kInf; },
     "ocv.charge_V[1][0]: must be finite, found -inf"},
    {"nan_heat_lag", [](ParameterData& d) { d.heatLagTimeConstant_s = kNaN; },
     "heat_lag_time_constant_s: must be finite and > 0, found nan"},
    {"too_many_breakpoints",
     [](ParameterData& d) {
       // One breakpoint more than allowed, 129 against 128. The values 0, 1, 2, ... keep rising
       // and the shape matches the new length, so the count is what is left to complain about.
       d.values[kFactorSocDisSoc].resize(kMaxBreakpoints + 1);
       for (uint32_t i = 0; i <= kMaxBreakpoints; ++i) d.values[kFactorSocDisSoc][i] = i;
       d.shapes[kFactorSocDisSoc] = {kMaxBreakpoints + 1};
     },
     "power_factor_soc_discharge.soc: needs 2 to 128 breakpoints, has 129"},
    {"table_too_large",
     [](ParameterData& d) {
       // Each axis gets 41 rising breakpoints, well within the 128 allowed, yet together they ask
       // for 41 * 41 * 41 = 68921 entries, more than 65536. That way the limit on the table is
       // reached without breaking the limit on an axis.
       for (int axis : {kImpCurrent, kImpSoc, kImpTemp}) {
         d.values[axis].resize(41);
         for (int i = 0; i < 41; ++i) d.values[axis][i] = i;
         d.shapes[axis] = {41};
       }
       d.values[kRsDischarge].assign(41 * 41 * 41, 1.0);
       d.shapes[kRsDischarge] = {41, 41, 41};
     },
     "impedance.rs_discharge_ohm: has 68921 entries, at most 65536 are allowed"},
};

class InvalidData : public testing::TestWithParam<DataCase> {};

TEST_P(InvalidData, IsRefusedNamingTheKey) {
  // Every case starts from a fresh copy of the built-in values and spoils it in one way, so the
  // message can be traced to that change.
  ParameterData data = DataOf(BuiltInBatteryParameters());
  GetParam().mutate(data);
  std::string message;
  EXPECT_FALSE(ParameterSet::Make(data, &message));
  EXPECT_EQ(message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Rules, InvalidData, testing::ValuesIn(kDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Wraps the inner text in the given number of lists: Nested(2) is "[[1]]".
std::string Nested(int lists, const std::string& inner = "1") {
  return std::string(lists, '[') + inner + std::string(lists, ']');
}

// The key path of the first item at each of n list levels: Subscripts(2) is "[0][0]".
std::string Subscripts(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "[0]";
  return s;
}

// Texts refused before their values are checked: nesting beyond the limit
// and numbers beyond the doubles, each with its key path and place. The
// object and the group are two of the 32 levels.
TEST(ParameterFile, RefusesDeepNestingAndHugeNumbersSayingWhere) {
  // The place reported is the bracket that opens level 33. In the "33 levels" case the text before
  // the lists is 16 characters long and uses two levels, so the 31st bracket is the one too many:
  // column 16 + 31 = 47, with 30 lists already open around it, hence 30 subscripts. On the later
  // line one list is open already, so the 30th bracket after a single space is refused, at column
  // 31. With 30 lists the depth is exactly 32, and the ordinary type rule answers instead.
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"32 levels reach the key's rules", "{\"ocv\": {\"soc\": " + Nested(30) + "}}",
       "ocv.soc[0]: expected a number, found array"},
      {"33 levels", "{\"ocv\": {\"soc\": " + Nested(31) + "}}",
       "ocv.soc" + Subscripts(30) + ": nested deeper than 32 levels (line 1, column 47)"},
      {"33 levels on a later line, inside a later item",
       "{\"format_version\": 1,\n \"ocv\": {\"soc\": [0,\n " + Nested(31) + "]}}",
       "ocv.soc[1]" + Subscripts(29) + ": nested deeper than 32 levels (line 3, column 31)"},
      {"a top-level list", Nested(40),
       Subscripts(32) + ": nested deeper than 32 levels (line 1, column 33)"},
      {"100 000 levels", "{\"ocv\": " + Nested(100000, "{\"key\": 1}") + "}",
       "ocv" + Subscripts(31) + ": nested deeper than 32 levels (line 1, column 40)"},
      {"a number beyond the doubles",
       "{\"ocv\": {\"soc\": [0, 1],\n  \"discharge_V\": [[1, 2], [3, 1e999]]}}",
       "ocv.discharge_V[1][1]: 1e999 is beyond the range of a double (line 2, column 31)"},
      {"a string is not a number", "{\"name\": \"1e999\", \"x\": -2e400}",
       "x: -2e400 is beyond the range of a double (line 1, column 24)"},
      {"a syntax error before the depth", "{\"ocv\" " + Nested(40) + "}",
       "not valid JSON: parse error at line 1, column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult r = ReadParameterJson(c.text);
    EXPECT_FALSE(r.set);
    // Only the start is compared, since the JSON parser adds its own details after the position of
    // a syntax error.
    EXPECT_EQ(r.message.substr(0, c.message.size()), c.message);
  }
}

TEST(ParameterFile, WritingReplacesTheWholeFileOrLeavesItAlone) {
  test::ScopedTempDir dir;
  const std::string path = (dir.path() / "set.json").string();
  {
    // The inner scope closes the stream, so the old content is on disk before the file is
    // replaced.
    std::ofstream old(path);
    old << "old content";
  }
  const ParameterSet set = LoadExample("example-20Ah-cell.json");
  std::string message;
  ASSERT_TRUE(WriteParameterFile(set, path, &message)) << message;
  EXPECT_EQ(ReadText(path), ParameterJson(set));

  // The parent directory does not exist, so the write must fail, and its message must name the
  // path that was asked for.
  const std::string missingDir = (dir.path() / "no-such-dir" / "set.json").string();
  EXPECT_FALSE(WriteParameterFile(set, missingDir, &message));
  EXPECT_NE(message.find(missingDir), std::string::npos) << message;
  // Nothing but the written file is left behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // Counts what is directly in the directory after one successful and one failed write. A leftover
  // temporary file, or a newly created no-such-dir, would make it 2.
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace kivra::internal::params
