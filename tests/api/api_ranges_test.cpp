// Inputs the model cannot compute with: refused by default with the input's
// name and range, the instance left exactly as it was, so that the next
// good step is bit for bit that of a run that never saw the value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/cycles.h"
#include "kivra/kivra.hpp"

namespace kivra::internal {
namespace {

// Drives the input range check from both sides. The refusal test feeds each bad value to one of
// two instances with equal history, by name, as a whole array and inside a batch, then compares
// inputs, saved state and later outputs with the other instance. The remaining tests cover values
// on the accepted edges, instances created without checking, a state saved with a bad input, and
// options whose declared size ends before the switch. All go through Pack, dropping to its C
// handle where a status code is wanted.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kSmallestNormal = std::numeric_limits<double>::min();

struct RangeCase {
  const char* input;
  double value;
  const char* range;  // what the message must say the input must be
};

// Sits just outside each limit where it can: -kTiny is the nearest double below 0,
// 1.0000000000000002 the next one above 1, and 2147483648 one past the largest 32-bit int. For
// capacity_Ah even a positive value fails if it is subnormal, since the range starts at the
// smallest normal double.
const RangeCase kRefused[] = {
    {"current1_A", kNaN, "a finite number"},
    {"current2_A", kInf, "a finite number"},
    {"ambient_temp_C", -kInf, "a finite number"},
    {"temp_init_C", kNaN, "a finite number"},
    {"volts_gain", kInf, "a finite number"},
    {"capacity_Ah", 0.0, "a finite number > 0"},
    {"capacity_Ah", -4.4, "a finite number > 0"},
    {"capacity_Ah", kInf, "a finite number > 0"},
    {"capacity_Ah", kTiny, "a finite number > 0 (from 2.2250738585072014e-308)"},
    {"soc_init", -kTiny, "a finite number from 0 to 1"},
    {"soc_init", 1.0000000000000002, "a finite number from 0 to 1"},
    {"soc_init", kNaN, "a finite number from 0 to 1"},
    {"n_series", 0.0, "a whole number from 1 to 2147483647"},
    {"n_series", 8.5, "a whole number from 1 to 2147483647"},
    {"n_series", 2147483648.0, "a whole number from 1 to 2147483647"},
    {"n_parallel", -1.0, "a whole number from 1 to 2147483647"},
    {"n_parallel", kNaN, "a whole number from 1 to 2147483647"},
    {"thermal_mass_JK", 0.0, "a finite number > 0"},
    {"thermal_mass_JK", -0.0, "a finite number > 0"},
    {"heat_cond_WK", -1e-9, "a finite number >= 0"},
    {"heat_cond_WK", kInf, "a finite number >= 0"},
};

constexpr size_t kRow = 14;

std::vector<unsigned char> Blob(const Pack& pack) { return pack.SaveState(); }

class RefusedInput : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RefusedInput, ChangesNothingAndTheRunContinuesAsIfNeverSent) {
  const RangeCase& c = GetParam();
  const int slot = kivra_input_index(c.input);
  // Must stop the test here: a negative slot cast to size_t below would index far outside the row.
  ASSERT_GE(slot, 0);
  const test::InputRows rows = test::DynamicProfile(1500);
  Pack checked;
  Pack reference;
  const std::vector<double> warmUp(rows.begin(), rows.begin() + 700 * kRow);
  checked.StepBatch(warmUp);
  reference.StepBatch(warmUp);

  // Each way in: one input by name, the whole array, a batch row.
  try {
    checked.SetInput(c.input, c.value);
    ADD_FAILURE() << c.input << " accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), KIVRA_ERROR_RANGE);
    const std::string message = e.what();
    // rfind with position 0 can only match at the start, so the message has to open with the
    // input's name.
    EXPECT_EQ(message.rfind(std::string(c.input) + " = ", 0), 0U) << message;
    EXPECT_NE(message.find("it must be " + std::string(c.range) + " "), std::string::npos)
        << message;
  }
  std::vector<double> bad(rows.begin() + 700 * kRow, rows.begin() + 703 * kRow);
  // Spoils the second of the three rows: with slot 4 that is element 14 + 4 = 18. Row 0 stays good
  // so that the batch has a step to complete before the refusal.
  bad[kRow + static_cast<size_t>(slot)] = c.value;
  EXPECT_EQ(kivra_set_inputs(checked.handle(), &bad[kRow], 14), KIVRA_ERROR_RANGE);
  // Starts at -1 so that a count the call never wrote can't pass for a real one.
  int64_t done = -1;
  double out[3 * 13];
  EXPECT_EQ(kivra_step_batch(checked.handle(), bad.data(), out, 3, &done), KIVRA_ERROR_RANGE);
  EXPECT_EQ(done, 1);
  EXPECT_NE(std::string(kivra_last_error(checked.handle())).find("(at step 1 of the batch)"),
            std::string::npos);
  // The batch kept its first step, row 700, so the reference takes that row too; without it the
  // two would be one step apart. Both then continue from row 701, with the good values in place of
  // the spoiled row.
  reference.StepBatch(std::vector<double>(bad.begin(), bad.begin() + kRow));

  EXPECT_EQ(checked.GetInputs(), reference.GetInputs());
  EXPECT_EQ(Blob(checked), Blob(reference)) << "the refusal changed the run";
  const std::vector<double> rest(rows.begin() + 701 * kRow, rows.end());
  const std::vector<double> got = checked.StepBatch(rest);
  const std::vector<double> expected = reference.StepBatch(rest);
  // Compares bytes because == on doubles would treat 0.0 and -0.0 as equal and a NaN as different
  // from itself.
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RefusedInput, ::testing::ValuesIn(kRefused));

TEST(InputRanges, EdgesOfEachRangeAndUncheckedInputsAreTaken) {
  // The range text stays empty because no message is expected. NaN and the infinities pass only
  // for inputs that carry no range.
  const RangeCase accepted[] = {
      {"soc_init", 0.0, ""},         {"soc_init", 1.0, ""},
      {"heat_cond_WK", 0.0, ""},     {"n_series", 1.0, ""},
      {"n_parallel", 2147483647.0, ""}, {"capacity_Ah", kSmallestNormal, ""},
      {"thermal_mass_JK", kSmallestNormal, ""}, {"current1_A", -1.7976931348623157e308, ""},
      {"passthru_in", kNaN, ""},     {"spare_in6", kInf, ""},
      {"spare_in7", -kInf, ""},
  };
  for (const RangeCase& c : accepted) {
    Pack pack;
    EXPECT_EQ(kivra_set_input(pack.handle(), c.input, c.value), KIVRA_OK) << c.input;
  }
  // The false turns checking off. One instance takes every refused value in turn, so earlier bad
  // values are still set when later ones arrive.
  Pack unchecked(Options(nullptr, nullptr, false));
  for (const RangeCase& c : kRefused) {
    EXPECT_EQ(kivra_set_input(unchecked.handle(), c.input, c.value), KIVRA_OK) << c.input;
  }
}

TEST(InputRanges, ASavedStateWithInputsOutOfRangeRestoresOnlyUnchecked) {
  Pack unchecked(Options(nullptr, nullptr, false));
  unchecked.SetInput("n_series", 0.0);
  unchecked.Step();
  const std::vector<unsigned char> blob = unchecked.SaveState();

  Pack checked;
  // Gives this instance a run of its own, so that a partly applied restore would show against the
  // bytes saved before it.
  checked.SetInput("current1_A", 5.0);
  checked.Step();
  const std::vector<unsigned char> before = checked.SaveState();
  EXPECT_EQ(kivra_restore_state(checked.handle(), blob.data(), blob.size()), KIVRA_ERROR_RANGE);
  EXPECT_NE(std::string(kivra_last_error(checked.handle())).find("n_series = 0"),
            std::string::npos);
  EXPECT_EQ(checked.SaveState(), before);

  Pack other(Options(nullptr, nullptr, false));
  other.RestoreState(blob);
  EXPECT_EQ(other.SaveState(), blob);
}

// A caller built against the first header passes options without
// unchecked_inputs: its instance checks.
TEST(InputRanges, OptionsOfTheFirstLayoutStillCreateACheckingInstance) {
  kivra_options options;
  kivra_options_init(&options);
  options.unchecked_inputs = 1;  // beyond the struct the caller says it has
  // The size ends exactly where unchecked_inputs begins. If the library read the field anyway, it
  // would find the 1 and accept n_series = 0 below.
  options.struct_size = static_cast<uint32_t>(offsetof(kivra_options, unchecked_inputs));
  kivra_instance* instance = nullptr;
  ASSERT_EQ(kivra_create(&options, &instance), KIVRA_OK);
  EXPECT_EQ(kivra_set_input(instance, "n_series", 0.0), KIVRA_ERROR_RANGE);
  kivra_destroy(instance);
}

}  // namespace
}  // namespace kivra::internal
