// The parameter-tuning exports on a model whose data map has parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "datamap/data_map_info.h"
#include "datamap/param_access.h"
#include "interface/exports_run.h"
#include "interface/kivra_battery.h"
#include "runtime/run_status.h"
#include "runtime/sim_model.h"

namespace kivra::internal {
namespace {

// Parameter storage. Each array is one element longer than its parameter; the
// last element is a guard that no call may touch.
struct Storage {
  double ab[4];     // "ab": double, 3 elements
  float abc[2];     // "abc": single, 1 element
  int32_t gain[2];  // "gain": int32, 1 element
  uint8_t flag[2];  // "flag": uint8, not a handled type
};

// Exactly representable as single and as int32 too, so the same mark serves for ab, abc and gain;
// flag cannot hold it and uses 99.
constexpr double kGuard = -777.0;

// The values are indexes into kTestTypes, so both lists must keep the same order.
enum TestType : uint16_t { kTypeDouble, kTypeSingle, kTypeInt32, kTypeUint8 };

constexpr DataTypeEntry kTestTypes[] = {
    {"double", "float64", 0, 0, 8, kMapDouble, 0, 0},
    {"single", "float32", 0, 0, 4, kMapSingle, 0, 0},
    {"int32", "int32", 0, 0, 4, kMapInt32, 0, 0},
    {"uint8", "uint8", 0, 0, 1, kMapUint8, 0, 0},
};
// Each entry gives a layout, the first position in kTestDimArray and the number of sizes. Entry 0
// reads positions 0 and 1, a 1 by 1 scalar; entry 1 reads positions 2 and 3, the 3 by 1 vector
// "ab".
constexpr DimensionEntry kTestDims[] = {{kLayoutScalar, 0, 2}, {kLayoutVector, 2, 2}};
constexpr uint32_t kTestDimArray[] = {1, 1, 3, 1};

// The two-character name comes first, so that a comparison bounded to two
// characters stops at it.
constexpr ModelParamEntry kTestParams[] = {
    {0, "ab", kTypeDouble, 1, 0},   {1, "abc", kTypeSingle, 0, 0}, {2, "gain", kTypeInt32, 0, 0},
    {3, "flag", kTypeUint8, 0, 0},  {4, "nostore", kTypeDouble, 0, 0},
    {0, nullptr, 0, 0, 0},  // beyond the count: never reached
};
// Leaves out the sixth entry, whose null name would be reached by a search that ran past the
// count.
constexpr uint32_t kTestParamCount = 5;

// Puts a small model with its own tables and storage in place of currentModel, so the exports work
// on data the test can see. SetUp refills the storage for each test, and TearDown checks the
// guards after each one, so a write past a parameter fails whichever test made it.
class TuningExports : public testing::Test {
 protected:
  void SetUp() override {
    storage_.ab[0] = 1.5;
    storage_.ab[1] = 2.5;
    storage_.ab[2] = 3.5;
    storage_.ab[3] = kGuard;
    storage_.abc[0] = 0.25f;
    storage_.abc[1] = static_cast<float>(kGuard);
    storage_.gain[0] = 7;
    storage_.gain[1] = -777;
    storage_.flag[0] = 9;
    storage_.flag[1] = 99;
    addresses_[0] = storage_.ab;
    addresses_[1] = storage_.abc;
    addresses_[2] = storage_.gain;
    addresses_[3] = storage_.flag;
    // "nostore" is in the table but has no address, which leads to result 2.
    addresses_[4] = nullptr;

    map_ = ModelDataMap{};
    map_.modelParamTable = kTestParams;
    map_.modelParamCount = kTestParamCount;
    map_.dataTypeMap = kTestTypes;
    map_.dimMap = kTestDims;
    map_.dimArray = kTestDimArray;

    model_ = std::make_unique<SimModel>();
    model_->dataMapInfo.version = 1;
    model_->dataMapInfo.staticMap = &map_;
    model_->dataMapInfo.instanceMap.dataAddresses = addresses_;
    // The previous model is kept so that TearDown can put it back; otherwise currentModel would
    // point at a model destroyed with the fixture.
    saved_ = currentModel;
    currentModel = model_.get();
    // Taken after the storage is filled, so Unchanged compares with the starting values and not
    // with zeros.
    before_ = storage_;
  }
  void TearDown() override {
    currentModel = saved_;
    EXPECT_EQ(storage_.ab[3], kGuard);
    EXPECT_EQ(storage_.abc[1], static_cast<float>(kGuard));
    EXPECT_EQ(storage_.gain[1], -777);
    EXPECT_EQ(storage_.flag[1], 99);
  }

  // Covers the guards along with the parameters.
  bool Unchanged() const { return std::memcmp(&storage_, &before_, sizeof storage_) == 0; }

  Storage storage_{};
  Storage before_{};
  void* addresses_[5] = {};
  ModelDataMap map_{};
  std::unique_ptr<SimModel> model_;
  SimModel* saved_ = nullptr;
};

// Runs `call` with standard output captured and returns what it printed.
template <typename Call>
std::string Printed(Call call) {
  testing::internal::CaptureStdout();
  call();
  // Has to come before the capture ends, or text still in the stdio buffer would be missing from
  // the result.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST_F(TuningExports, CountComesFromTheTable) {
  int32_t count = -1;
  EXPECT_EQ(gt_sim_getnumparams(&count), 0);
  // The value of modelParamCount; the entry with the null name is not counted.
  EXPECT_EQ(count, 5);
}

// --- name search -----------------------------------------------------------

struct SearchCase {
  const char* name;
  // How many characters are compared at most, which may be fewer or more than the name has.
  size_t length;
  int32_t result;
  const char* selected;  // parameter written, or null
};

class NameSearch : public TuningExports, public testing::WithParamInterface<SearchCase> {};

// Finds the selected parameter by looking at which storage changed, since the result code does not
// tell one match from another.
TEST_P(NameSearch, BoundedComparisonSelectsTheFirstMatch) {
  const SearchCase& c = GetParam();
  // Differs from each starting value even after conversion: ab goes from 1.5 to 0.5, abc from 0.25
  // to 0.5, and gain from 7 to 0 by truncation.
  const double value = 0.5;
  int32_t rc = -1;
  Printed([&] { rc = gt_sim_tuneparam(c.name, &value, c.length); });
  EXPECT_EQ(rc, c.result);
  const bool abChanged = storage_.ab[0] != before_.ab[0];
  const bool abcChanged = storage_.abc[0] != before_.abc[0];
  const bool gainChanged = storage_.gain[0] != before_.gain[0];
  // A null selection becomes an empty string, which equals none of the three names, so all three
  // must be unchanged.
  const std::string selected = c.selected != nullptr ? c.selected : "";
  EXPECT_EQ(abChanged, selected == "ab");
  EXPECT_EQ(abcChanged, selected == "abc");
  EXPECT_EQ(gainChanged, selected == "gain");
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameSearch,
    testing::Values(SearchCase{"abc", 2, 0, "ab"},  // agrees with "ab" in two characters
                    SearchCase{"abc", 3, 0, "abc"}, SearchCase{"abc", 10, 0, "abc"},
                    SearchCase{"ab", 3, 0, "ab"},     // stops at the terminating zero
                    SearchCase{"a", 1, 0, "ab"},      // a prefix selects the longer name
                    SearchCase{"zzz", 0, 0, "ab"},    // length 0 selects the first entry
                    SearchCase{"gain", 4, 0, "gain"}, SearchCase{"abx", 3, 3, nullptr},
                    SearchCase{"gains", 5, 3, nullptr}));

// --- conversions on write and read -----------------------------------------

struct ConversionCase {
  const char* name;
  double written;
  double readBack;  // the parameter's new first value, as gt_sim_getparamnamval gives it
};

class Conversion : public TuningExports, public testing::WithParamInterface<ConversionCase> {};

// Writes through one export and reads back through the other, so the expected value includes the
// conversion to the parameter's type and the widening back to double.
TEST_P(Conversion, StoresInTheParameterTypeAndReadsBackExactly) {
  const ConversionCase& c = GetParam();
  int32_t rc = -1;
  // The name's full length is enough to pass over "ab" and reach "abc", as the two differ at the
  // third character.
  Printed([&] { rc = gt_sim_tuneparam(c.name, &c.written, std::strlen(c.name)); });
  ASSERT_EQ(rc, 0);
  uint32_t index = 0;
  while (std::strcmp(kTestParams[index].paramName, c.name) != 0) ++index;
  // Zeroed beforehand, because the export copies the name without a terminator and STREQ needs
  // one.
  char name[16] = {};
  double value = 0.0;
  ASSERT_EQ(gt_sim_getparamnamval(name, &value, &index), 0);
  EXPECT_STREQ(name, c.name);
  // NaN compares unequal to itself, so it has to be tested separately.
  if (std::isnan(c.readBack)) {
    EXPECT_TRUE(std::isnan(value));
  } else {
    EXPECT_EQ(value, c.readBack);
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The numbers sit at the edges of each type. 16777217 is 2^24 + 1, halfway between the singles
// 16777216 and 16777218. 2147483647.9 is brought into int32 range by truncation alone, while
// 2147483648.0 is out of range and saturates.
INSTANTIATE_TEST_SUITE_P(
    Types, Conversion,
    testing::Values(
        ConversionCase{"ab", 0.1, 0.1}, ConversionCase{"ab", -kInf, -kInf},
        ConversionCase{"ab", kNaN, kNaN},
        // nearest single, widened back exactly
        ConversionCase{"abc", 0.1, static_cast<double>(0.1f)},
        ConversionCase{"abc", 16777217.0, 16777216.0},  // tie rounds to even
        ConversionCase{"abc", 1e300, kInf},
        // truncation toward zero, saturated; NaN gives 0
        ConversionCase{"gain", 2.9, 2.0}, ConversionCase{"gain", -2.9, -2.0},
        ConversionCase{"gain", -0.5, 0.0}, ConversionCase{"gain", 2147483647.9, 2147483647.0},
        ConversionCase{"gain", -2147483648.9, -2147483648.0},
        ConversionCase{"gain", 2147483648.0, 2147483647.0},
        ConversionCase{"gain", -2147483649.0, -2147483648.0},
        ConversionCase{"gain", 1e20, 2147483647.0}, ConversionCase{"gain", -kInf, -2147483648.0},
        ConversionCase{"gain", kNaN, 0.0}));

// --- progress text and result codes of gt_sim_tuneparam --------------------

struct ProgressCase {
  const char* name;
  int32_t result;
  const char* printed;
};

class Progress : public TuningExports, public testing::WithParamInterface<ProgressCase> {};

// The parameter's name is printed even when no such parameter exists, so the line must be written
// before the search has an answer. How the line ends then shows the outcome.
TEST_P(Progress, PrintsItsLineBeforeTheSearch) {
  const ProgressCase& c = GetParam();
  const double value = 5.0;
  int32_t rc = -1;
  const std::string out = Printed([&] { rc = gt_sim_tuneparam(c.name, &value, std::strlen(c.name)); });
  EXPECT_EQ(rc, c.result);
  EXPECT_EQ(out, c.printed);
}

// The ending follows the result: "done." and a newline for 0, a bare newline when the name is not
// found (3), and nothing more when there is no storage (2).
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Progress,
    testing::Values(ProgressCase{"gain", 0, " INFO Tuning parameter: gain... done.\n"},
                    ProgressCase{"missing", 3, " INFO Tuning parameter: missing... \n"},
                    // no storage: the line is left open
                    ProgressCase{"nostore", 2, " INFO Tuning parameter: nostore..."},
                    // unhandled type: nothing written, yet reported done
                    ProgressCase{"flag", 0, " INFO Tuning parameter: flag... done.\n"}));

TEST_F(TuningExports, UnwrittenCasesLeaveStorageAlone) {
  const double value = 5.0;
  Printed([&] {
    gt_sim_tuneparam("missing", &value, 7);
    gt_sim_tuneparam("nostore", &value, 7);
    gt_sim_tuneparam("flag", &value, 4);
  });
  // Compares the whole storage once after the three calls, so a write to a neighbouring parameter
  // would show as well.
  EXPECT_TRUE(Unchanged());
}

// --- gt_sim_getparamnamval -------------------------------------------------

struct GetParamCase {
  const char* name;
  uint32_t index;
  int32_t status;
  std::string buffer;  // the caller's buffer afterwards, filled with '#' before
  double value;        // the value afterwards, -1 before
};

class GetParamNameValue : public TuningExports, public testing::WithParamInterface<GetParamCase> {};

TEST_P(GetParamNameValue, CopiesTheNameWithoutTerminatorThenTheValue) {
  const GetParamCase& c = GetParam();
  // As long as the expected text, and longer than the name, so the '#' right after the name shows
  // that no terminating zero was written. The export is not told the buffer's size; the caller
  // must provide room for the name.
  std::string buffer(c.buffer.size(), '#');
  double value = -1.0;
  EXPECT_EQ(gt_sim_getparamnamval(buffer.data(), &value, &c.index), c.status);
  EXPECT_EQ(buffer, c.buffer);
  EXPECT_EQ(value, c.value);
}

// The case called Double reads entry 1, the single "abc", whose 0.25 widens to double without
// loss. In the other two the value keeps its -1 although the name was copied, and for the
// unhandled type the status is still 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetParamNameValue,
    testing::Values(GetParamCase{"Double", 1, 0, "abc#########", 0.25},
                    // the name is copied before the missing storage is noticed
                    GetParamCase{"NoStorage", 4, 2, "nostore###", -1.0},
                    GetParamCase{"UnhandledType", 3, 0, "flag##", -1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TuningExports, GetParamBeyondTheTableChangesNothing) {
  // The first index past the table, the next one, and the largest, which would wrap to 0 if one
  // were added to it.
  for (uint32_t index : {kTestParamCount, kTestParamCount + 1, UINT32_MAX}) {
    char buffer[4] = {'#', '#', '#', '#'};
    double value = -1.0;
    EXPECT_EQ(gt_sim_getparamnamval(buffer, &value, &index), 3) << index;
    EXPECT_EQ(std::string(buffer, 4), "####");
    EXPECT_EQ(value, -1.0);
  }
}

// --- gt_sim_tunelookup -----------------------------------------------------

TEST_F(TuningExports, LookupWritesElementIndexMinusOne) {
  const double value = 9.75;
  std::string out = Printed([&] {
    // Element numbers start at 1, so 1 writes ab[0] and 3 writes ab[2].
    const int32_t first = 1;
    EXPECT_EQ(gt_sim_tunelookup("ab", &first, &value, 2), 0);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(storage_.ab[0], 9.75);
  EXPECT_EQ(storage_.ab[1], 2.5);
  EXPECT_EQ(storage_.ab[2], 3.5);

  // The last valid element of ab; the guard lies directly behind it and is checked in TearDown.
  const int32_t third = 3;
  const double other = -4.0;
  EXPECT_EQ(gt_sim_tunelookup("ab", &third, &other, 2), 0);
  EXPECT_EQ(storage_.ab[0], 9.75);
  EXPECT_EQ(storage_.ab[1], 2.5);
  EXPECT_EQ(storage_.ab[2], -4.0);
}

TEST_F(TuningExports, LookupOutsideTheElementsChangesNothing) {
  struct Case {
    const char* name;  // "ab" has 3 elements, "gain" 1
    int32_t index;
  };
  const double value = 1.0;
  // Index 4 of "ab" and index 2 of "gain" would land on the guards, and 0 in front of the array.
  // INT32_MIN has no int32 value below it, so the range must be tested before 1 is subtracted in
  // that type.
  for (const Case& c : {Case{"ab", 0}, Case{"ab", 4}, Case{"ab", -1}, Case{"ab", INT32_MIN},
                        Case{"ab", INT32_MAX}, Case{"gain", 2}}) {
    EXPECT_EQ(gt_sim_tunelookup(c.name, &c.index, &value, std::strlen(c.name)), 3)
        << c.name << " " << c.index;
  }
  EXPECT_TRUE(Unchanged());
}

TEST_F(TuningExports, LookupResultCodes) {
  const double value = 1.0;
  const int32_t one = 1;
  // An unknown name gives 3, the same code as an element outside the parameter; a parameter
  // without storage gives 2.
  EXPECT_EQ(gt_sim_tunelookup("missing", &one, &value, 7), 3);
  EXPECT_EQ(gt_sim_tunelookup("nostore", &one, &value, 7), 2);
  EXPECT_TRUE(Unchanged());
}

// A parameter narrower than a double is written in its own type, never as an
// 8-byte double over its neighbour.
TEST_F(TuningExports, LookupOnNarrowParameterStaysInsideIt) {
  const double value = -2.9;
  const int32_t one = 1;
  EXPECT_EQ(gt_sim_tunelookup("gain", &one, &value, 4), 0);
  // Truncated toward zero like a write through gt_sim_tuneparam. An 8-byte write here would also
  // cover gain[1], the guard.
  EXPECT_EQ(storage_.gain[0], -2);
  EXPECT_EQ(gt_sim_tunelookup("abc", &one, &value, 3), 0);
  // The nearest single to -2.9, so the comparison is made with a float constant.
  EXPECT_EQ(storage_.abc[0], -2.9f);
}

// --- calls the host should not make ----------------------------------------

TEST_F(TuningExports, NullArgumentsAreRefusedQuietly) {
  const double value = 1.0;
  const int32_t one = 1;
  const uint32_t zero = 0;
  double out = -1.0;
  char buffer[4] = {'#', '#', '#', '#'};
  const std::string printed = Printed([&] {
    // The count query returns 0 even without a place to put the count, unlike the other calls
    // here, which return 1.
    EXPECT_EQ(gt_sim_getnumparams(nullptr), 0);
    EXPECT_EQ(gt_sim_tuneparam(nullptr, &value, 2), 1);
    EXPECT_EQ(gt_sim_tuneparam("ab", nullptr, 2), 1);
    EXPECT_EQ(gt_sim_tunelookup(nullptr, &one, &value, 2), 1);
    EXPECT_EQ(gt_sim_tunelookup("ab", nullptr, &value, 2), 1);
    EXPECT_EQ(gt_sim_tunelookup("ab", &one, nullptr, 2), 1);
    // Without an index there is no entry to read, so neither the buffer nor the value is touched.
    EXPECT_EQ(gt_sim_getparamnamval(buffer, &out, nullptr), 1);
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(std::string(buffer, 4), "####");
  EXPECT_EQ(out, -1.0);
  // Null outputs of gt_sim_getparamnamval are simply not written.
  EXPECT_EQ(gt_sim_getparamnamval(nullptr, &out, &zero), 0);
  // Index 0 is "ab", and the value returned for a vector is its first element.
  EXPECT_EQ(out, 1.5);
  EXPECT_EQ(gt_sim_getparamnamval(buffer, nullptr, &zero), 0);
  // Two characters were copied and the rest left as they were, with no terminating zero.
  EXPECT_EQ(std::string(buffer, 4), "ab##");
  EXPECT_TRUE(Unchanged());
}

TEST_F(TuningExports, BeforeInitializationTheTableIsEmpty) {
  // Stands for the time before the model exists; TearDown puts the saved model back.
  currentModel = nullptr;
  int32_t count = -1;
  EXPECT_EQ(gt_sim_getnumparams(&count), 0);
  // The count is written as 0 and not left at -1, so a caller can loop over it without checking
  // further.
  EXPECT_EQ(count, 0);
  const double value = 1.0;
  const int32_t one = 1;
  const uint32_t zero = 0;
  double out = -1.0;
  char buffer[4] = {'#', '#', '#', '#'};
  const std::string printed = Printed([&] {
    // Result 1, as for a null argument, and no progress text; a name missing from a filled table
    // gives 3 after its line has been printed.
    EXPECT_EQ(gt_sim_tuneparam("ab", &value, 2), 1);
    EXPECT_EQ(gt_sim_tunelookup("ab", &one, &value, 2), 1);
    EXPECT_EQ(gt_sim_getparamnamval(buffer, &out, &zero), 1);
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(std::string(buffer, 4), "####");
  EXPECT_EQ(out, -1.0);
  EXPECT_TRUE(Unchanged());
}

}  // namespace
}  // namespace kivra::internal
