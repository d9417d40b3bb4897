// Bad input and misuse of the public API: a defined status and message, and
// no change to the instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "kivra/kivra.hpp"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

// Apart from the first call, the sizes and pointers are ones a live instance would accept (14
// inputs, 13 outputs, 7 states, 19 signals), which leaves the null handle as the reason for the
// refusal. The 20 doubles cover the largest of these tables.
TEST(ApiMisuse, NullHandlesAreRefused) {
  double values[20] = {};
  uint64_t steps = 0;
  double time = 0;
  size_t size = 0;
  EXPECT_EQ(kivra_create(nullptr, nullptr), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_set_inputs(nullptr, values, 14), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_set_input(nullptr, "current1_A", 1.0), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_get_inputs(nullptr, values, 14), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_step(nullptr, values), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_step_batch(nullptr, values, values, 1, nullptr), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_evaluate(nullptr, values), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_get_outputs(nullptr, values, 13), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_get_states(nullptr, values, 7), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_get_signals(nullptr, values, 19), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_get_time(nullptr, &time), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_get_step_count(nullptr, &steps), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_reset(nullptr), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_finish(nullptr), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_state_size(nullptr, &size), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_save_state(nullptr, values, sizeof values, &size), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_restore_state(nullptr, values, sizeof values), KIVRA_ERROR_ARGUMENT);
  // With no instance to hold it, the message must still be readable through a null handle.
  EXPECT_STRNE(kivra_last_error(nullptr), "");
  // Has no status to compare; the test passes here by returning normally.
  kivra_destroy(nullptr);
}

// Each case spoils one field of otherwise default options, so a refusal can be traced to that
// field.
TEST(ApiMisuse, BadOptionsCreateNothing) {
  struct Case {
    const char* what;
    void (*spoil)(kivra_options&);
  };
  const Case cases[] = {
      {"struct_size of another version", [](kivra_options& o) { o.struct_size = 8; }},
      {"log_max_rows 0", [](kivra_options& o) { o.log_max_rows = 0; }},
      {"log_decimation -1", [](kivra_options& o) { o.log_decimation = -1; }},
  };
  for (const Case& c : cases) {
    kivra_options options = Options();
    c.spoil(options);
    // Starts as a non-null value that is no instance, so the null check below proves that
    // kivra_create wrote the pointer and did not just leave it alone.
    kivra_instance* instance = reinterpret_cast<kivra_instance*>(&options);
    EXPECT_EQ(kivra_create(&options, &instance), KIVRA_ERROR_ARGUMENT) << c.what;
    EXPECT_EQ(instance, nullptr) << c.what;
  }
}

// Each call fails with its status and a message, and the run is unchanged.
TEST(ApiMisuse, BadArgumentsChangeNothing) {
  // One step at 20 A moves the pack away from its initial state, so a failing call that reset the
  // instance would show up as well as one that stepped it.
  Pack pack;
  kivra_instance* h = pack.handle();
  pack.SetInput("current1_A", 20.0);
  pack.Step();
  const Inputs inputsBefore = pack.GetInputs();
  const Outputs outputsBefore = pack.GetOutputs();
  // The same buffer serves as inputs, outputs and state blob, depending on the case; 40 doubles
  // hold a full row of 14 inputs or 13 outputs.
  double values[40];
  std::fill(std::begin(values), std::end(values), 1.0);

  // The lambdas capture nothing, which lets them convert to the plain function pointer in call;
  // whatever a case needs must come through its two parameters.
  struct Case {
    const char* what;
    kivra_status expected;
    const char* messagePart;
    kivra_status (*call)(kivra_instance*, double*);
  };
  // All cases share one pack and run in order, so a case that changed it would also fail the ones
  // after it. Each message part is specific to the mistake: an unknown name, for instance, must be
  // answered with the list of valid ones.
  const Case cases[] = {
      {"inputs null", KIVRA_ERROR_ARGUMENT, "null",
       [](kivra_instance* i, double*) { return kivra_set_inputs(i, nullptr, 14); }},
      {"13 inputs", KIVRA_ERROR_ARGUMENT, "14 inputs",
       [](kivra_instance* i, double* v) { return kivra_set_inputs(i, v, 13); }},
      {"unknown input name", KIVRA_ERROR_NAME, "current1_A, current2_A",
       [](kivra_instance* i, double*) { return kivra_set_input(i, "current_A", 5.0); }},
      {"null name", KIVRA_ERROR_ARGUMENT, "null",
       [](kivra_instance* i, double*) { return kivra_set_input(i, nullptr, 5.0); }},
      {"batch of null inputs", KIVRA_ERROR_ARGUMENT, "null",
       [](kivra_instance* i, double* v) { return kivra_step_batch(i, nullptr, v, 1, nullptr); }},
      {"batch of -1 steps", KIVRA_ERROR_ARGUMENT, "negative",
       [](kivra_instance* i, double* v) { return kivra_step_batch(i, v, v, -1, nullptr); }},
      {"batch too large to address", KIVRA_ERROR_ARGUMENT, "too many",
       [](kivra_instance* i, double* v) {
         // At 14 doubles a row this would be about 10^21 bytes, more than 64 bits can address, so
         // the count has to be refused before the multiplication wraps and before the 40 doubles
         // behind v are touched.
         return kivra_step_batch(i, v, v, std::numeric_limits<int64_t>::max(), nullptr);
       }},
      {"save into a short buffer", KIVRA_ERROR_ARGUMENT, "bytes",
       [](kivra_instance* i, double* v) { return kivra_save_state(i, v, 16, nullptr); }},
      {"restore 16 bytes of junk", KIVRA_ERROR_BLOB, "refused",
       [](kivra_instance* i, double* v) { return kivra_restore_state(i, v, 16); }},
      {"restore null", KIVRA_ERROR_ARGUMENT, "null",
       [](kivra_instance* i, double*) { return kivra_restore_state(i, nullptr, 100); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(h, values), c.expected) << c.what;
    EXPECT_NE(std::string(kivra_last_error(h)).find(c.messagePart), std::string::npos)
        << c.what << ": " << kivra_last_error(h);
    EXPECT_EQ(pack.GetInputs(), inputsBefore) << c.what;
    // Compares bits rather than values, so that even a zero changing its sign would count as a
    // change.
    EXPECT_EQ(std::memcmp(pack.GetOutputs().data(), outputsBefore.data(), sizeof outputsBefore), 0)
        << c.what;
    EXPECT_EQ(pack.StepCount(), 1U) << c.what;
  }
  // Getters take exactly their table's size.
  EXPECT_EQ(kivra_get_outputs(h, values, 12), KIVRA_ERROR_ARGUMENT);
  // The outputs were asked for with one too few (12 of 13); here the states get one too many (8 of
  // 7), and the signals the right count with a null buffer.
  EXPECT_EQ(kivra_get_states(h, values, 8), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_get_signals(h, nullptr, 19), KIVRA_ERROR_ARGUMENT);
}

// Finishing closes the run for single steps, batches and a second finish alike; only the reset
// opens it again.
TEST(ApiMisuse, FinishedRunRefusesStepsUntilReset) {
  Pack pack;
  pack.SetInput("current1_A", 10.0);
  for (int k = 0; k < 3; ++k) pack.Step();
  pack.Finish();
  double out[13];
  EXPECT_EQ(kivra_step(pack.handle(), out), KIVRA_ERROR_STATE);
  EXPECT_NE(std::string(kivra_last_error(pack.handle())).find("finished"), std::string::npos);
  double in[14] = {};
  EXPECT_EQ(kivra_step_batch(pack.handle(), in, out, 1, nullptr), KIVRA_ERROR_STATE);
  EXPECT_EQ(kivra_finish(pack.handle()), KIVRA_ERROR_STATE);
  // Still the three steps from before the finish: neither the refused step nor the refused batch
  // was counted.
  EXPECT_EQ(pack.StepCount(), 3U);

  pack.Reset();
  EXPECT_EQ(pack.StepCount(), 0U);
  EXPECT_EQ(pack.Time(), 0.0);
  EXPECT_EQ(pack.GetInputs()[0], 0.0) << "reset restores the default inputs";
  pack.Step();
  // One step after the reset gives 0.001 and not 0.004, so time starts again from zero instead of
  // continuing after the first three steps.
  EXPECT_EQ(pack.Time(), 0.001);
}

TEST(ApiMisuse, UnwritableResultFileIsAnIoErrorAndTheRunEnds) {
  test::ScopedTempDir dir;
  // The missing parent directory is what makes the file impossible to create.
  const std::string path = (dir.path() / "no-such-dir" / "r.mat").string();
  Pack pack(Options(path.c_str()));
  // Creating the pack and stepping must succeed in spite of the path; the failure is expected from
  // kivra_finish.
  pack.Step();
  EXPECT_EQ(kivra_finish(pack.handle()), KIVRA_ERROR_IO);
  EXPECT_NE(std::string(kivra_last_error(pack.handle())).find("r.mat"), std::string::npos);
  // A failed write ends the run too, so calling finish again is a state error and not a second
  // attempt at the file.
  EXPECT_EQ(kivra_finish(pack.handle()), KIVRA_ERROR_STATE);
}

TEST(ApiMisuse, WrapperThrowsTheMessage) {
  Pack pack;
  try {
    pack.SetInput("no_such_input", 1.0);
    // Reached only when SetInput returns normally; an exception of another type is not caught
    // below and fails the test as well.
    FAIL() << "no exception";
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), KIVRA_ERROR_NAME);
    EXPECT_NE(std::string(e.what()).find("no_such_input"), std::string::npos);
  }
}

// Pins positions as well as names, because callers fill and read plain arrays by index: moving an
// entry would silently change what their numbers mean.
TEST(ApiTables, NamesUnitsAndLookups) {
  EXPECT_EQ(kivra_input_count(), 14);
  EXPECT_EQ(kivra_output_count(), 13);
  EXPECT_EQ(kivra_state_count(), 7);
  EXPECT_EQ(kivra_signal_count(), 19);
  EXPECT_STREQ(kivra_input_info(4)->name, "capacity_Ah");
  EXPECT_STREQ(kivra_input_info(4)->unit, "Ah");
  EXPECT_STREQ(kivra_output_info(12)->name, "batt_heat_W");
  EXPECT_STREQ(kivra_state_info(6)->name, "heat_lag_W");
  EXPECT_STREQ(kivra_signal_info(12)->name, "term_volts_V");
  // The valid indices are 0 to 13, so 14 is the first one past the end.
  EXPECT_EQ(kivra_input_info(14), nullptr);
  EXPECT_EQ(kivra_output_info(-1), nullptr);
  EXPECT_EQ(kivra_input_index("n_series"), 9);
  // Lookup distinguishes case, and -1 marks a name that was not found.
  EXPECT_EQ(kivra_input_index("N_series"), -1);
  EXPECT_EQ(kivra_input_default(4), 4.4);
  // NaN marks a bad index, since an ordinary number could be taken for a default; it compares
  // unequal to itself, hence isnan.
  EXPECT_TRUE(std::isnan(kivra_input_default(14)));
  EXPECT_STREQ(kivra_version(), KIVRA_VERSION_STRING);
  EXPECT_EQ(kivra_version_number(), static_cast<uint32_t>(KIVRA_VERSION_NUMBER));
}

// After an evaluation the signal table holds the values at the current time:
// the same OCV and held voltage as the outputs.
TEST(ApiTables, SignalsFollowTheModel) {
  Pack pack;
  pack.SetInput("current1_A", 30.0);
  pack.Step();
  pack.Step();
  // Has to precede GetSignals, as it is this evaluation that brings the signal table to the
  // current time.
  const Outputs now = pack.Evaluate();
  const std::vector<double> signals = pack.GetSignals();
  // Exact equality is intended: both tables must show the same computed value, not two close ones.
  EXPECT_EQ(signals[9], now[2]) << "batt_ocv_V";
  EXPECT_EQ(signals[3], now[1]) << "batt_volts_V";
  EXPECT_LT(signals[12], signals[9]) << "terminal below OCV while discharging";
}

}  // namespace
}  // namespace kivra::internal
namespace kivra::internal {
namespace {

// The engine's console text reaches the callback and never the console.
TEST(ApiConsole, EngineTextGoesToTheCallbackOnly) {
  test::ScopedTempDir dir;
  // Declared outside the block that holds the packs, so it outlives every instance that may still
  // call back, including during destruction.
  struct Collected {
    std::string info;
    std::string error;
  } collected;
  kivra_options options = Options("run.mat");
  // Finds its Collected through the context pointer, as a plain function pointer cannot capture.
  // Text is appended, so the searches below do not depend on how the engine divides it into calls.
  options.log_callback = [](void* context, kivra_log_level level, const char* text) {
    auto* c = static_cast<Collected*>(context);
    (level == KIVRA_LOG_ERROR ? c->error : c->info) += text;
  };
  options.log_context = &collected;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    // The inner block destroys all three packs before the captured console text is read, so
    // anything printed on destruction would be caught too.
    Pack pack(options);
    // The 1500 steps must wrap the log exactly once for the "wrapped 1 times" search below;
    // changing this count or the default row limit can change that message.
    for (int k = 0; k < 1500; ++k) pack.Step();
    pack.Finish();
    // Built without setting a callback: its failure must stay off the console as well.
    Pack unwritable(Options("no-such-dir/run.mat"));
    // The copy keeps the callback and its context, so the open error found in collected.error
    // comes from failing, not from unwritable.
    kivra_options quiet = options;
    quiet.result_path = "no-such-dir/run.mat";
    Pack failing(quiet);
    failing.Step();
    EXPECT_EQ(kivra_finish(failing.handle()), KIVRA_ERROR_IO);
    unwritable.Step();
    EXPECT_EQ(kivra_finish(unwritable.handle()), KIVRA_ERROR_IO);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(collected.info.find("Completed initialization of simulation model."), std::string::npos);
  EXPECT_NE(collected.info.find("*** Log variable rt_tout has wrapped 1 times"), std::string::npos);
  EXPECT_NE(collected.info.find("** created run.mat **"), std::string::npos);
  EXPECT_NE(collected.error.find("*** Error opening no-such-dir/run.mat"), std::string::npos);
}

}  // namespace
}  // namespace kivra::internal
