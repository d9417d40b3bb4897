// Messages of the logging engine through a configuration's sink: the same
// bytes as on the console, nothing on the console, and each run's messages
// with the sink of the configuration its variables came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "logging/log_file_io.h"
#include "logging/logging.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

namespace fs = std::filesystem;
using test::CapturedMessages;
using test::WriteFileBytes;

void Steps(LogInfo& info, int steps) {
  for (int n = 0; n < steps; ++n) {
    const double t = n * 0.001;
    LoggingUpdate(&info, &t);
  }
}

// The model's configuration, logged for some steps and stopped.
void ModelRun(LogInfo& info, int steps, const char* file) {
  const char* status = nullptr;
  ASSERT_EQ(LoggingStart(&info, 1372.0, 0.001, &status), nullptr);
  Steps(info, steps);
  // The result is left unchecked because one scenario passes a path that cannot be opened.
  LoggingStop(file, &info);
}

struct Scenario {
  const char* name;
  std::function<void(LogInfo&)> run;  // info comes set up for this model, sink chosen
};

// The configuration stores pointers to this data and the scenario lambdas capture nothing, so it
// lives at namespace scope.
const double kState[2] = {1.0, 2.0};
const void* const kStatePtrs[] = {kState};
const int32_t kTwo[] = {2};
const SignalInfo kStates = [] {
  SignalInfo si{};
  si.numSignals = 1;
  si.widths = kTwo;
  si.dims = kTwo;
  return si;
}();

// Each entry makes the engine print something, through a wrap, a notice or a failure. Entries run
// twice, so they have to give the same text both times and must turn off an allocation failure
// they arm.
const Scenario kScenarios[] = {
    {"WrappedModelLog", [](LogInfo& info) { ModelRun(info, 2500, "KIVRA_Battery.mat"); }},
    {"UnopenableResultFile", [](LogInfo& info) { ModelRun(info, 3, "missing-dir/out.mat"); }},
    {"DefaultBufferAndItsHint",
     [](LogInfo& info) {
       info.maxRows = 0;
       const char* status = nullptr;
       ASSERT_EQ(LoggingStart(&info, std::numeric_limits<double>::infinity(), 0.001, &status),
                 nullptr);
       // 1500 steps overrun the 1024 rows of the default buffer, so the stop has a wrap to report
       // besides the notice from the start.
       Steps(info, 1500);
       LoggingStop("KIVRA_Battery.mat", &info);
     }},
    {"VariableTooLarge",
     [](LogInfo& info) {
       info.maxRows = 0;
       const char* status = nullptr;
       // 1e12 / 0.001 asks for 1e15 rows. Even cut to the 2147483647 rows a count can hold, 8 byte
       // values need about 17 GB, so the start is refused.
       EXPECT_NE(LoggingStart(&info, 1e12, 0.001, &status), nullptr);
       LoggingStop("KIVRA_Battery.mat", &info);
     }},
    {"FailedStart",
     [](LogInfo& info) {
       const char* status = nullptr;
       // The first request is for the set and the second for the time variable's record, so the
       // start fails half way.
       LogFailAllocation(2);
       EXPECT_NE(LoggingStart(&info, 1372.0, 0.001, &status), nullptr);
       LogFailAllocation(0);
       LoggingStop("KIVRA_Battery.mat", &info);
     }},
    {"SwapFileInTheWay",
     [](LogInfo& info) {
       // This takes the name of the state variable's temporary file, rt_ plus x plus _swap.tmp,
       // before the stop wants to create it.
       WriteFileBytes("rt_x_swap.tmp", {'x'});
       info.stateName = "x";
       info.statePtrs = kStatePtrs;
       info.stateSignalInfo = &kStates;
       const char* status = nullptr;
       ASSERT_EQ(LoggingStart(&info, 1.0, 0.001, &status), nullptr);
       Steps(info, 1);
       LogFailAllocation(2);  // the temporary file's name, then the rearranged buffer
       LoggingStop("KIVRA_Battery.mat", &info);
       LogFailAllocation(0);
     }},
};

class SinkScenario : public ::testing::TestWithParam<Scenario> {
 protected:
  // Runs the scenario in a fresh directory; returns what reached the
  // console's two streams.
  static std::pair<std::string, std::string> Run(const Scenario& s, CapturedMessages* sink) {
    // Each run gets its own directory, so files from the console run cannot change the messages of
    // the sink run.
    test::ScopedTempDir dir;
    InitNonFinites(sizeof(double));
    LogInfo info;
    SetupLogInfo(info);
    if (sink != nullptr) info.sink = sink->Sink();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    s.run(info);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {out, err};
  }
};

TEST_P(SinkScenario, SameBytesAsOnTheConsoleAndNothingOnIt) {
  const std::pair<std::string, std::string> console = Run(GetParam(), nullptr);
  // The console run is the reference. If it were silent, the comparisons after it would pass on
  // empty text and prove nothing.
  EXPECT_FALSE(console.first.empty() && console.second.empty()) << "a scenario without messages";
  CapturedMessages messages;
  const std::pair<std::string, std::string> left = Run(GetParam(), &messages);
  EXPECT_EQ(messages.out, console.first);
  EXPECT_EQ(messages.err, console.second);
  EXPECT_EQ(left.first, "");
  EXPECT_EQ(left.second, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SinkScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageSink, LongTextArrivesWhole) {
  test::ScopedTempDir dir;
  InitNonFinites(sizeof(double));
  // No directory with a name this long exists, so the open fails and the message has to carry more
  // than 1500 characters without being cut.
  const std::string path = std::string(1500, 'd') + "/KIVRA_Battery.mat";
  LogInfo info;
  SetupLogInfo(info);
  CapturedMessages messages;
  info.sink = messages.Sink();
  ModelRun(info, 2, path.c_str());
  EXPECT_EQ(messages.err, "*** Error opening " + path);
}

// Runs on several threads at once, each with its own configuration, sink and
// file; every sink gets exactly its own run's messages.
TEST(MessageSink, ConcurrentRunsKeepTheirMessagesApart) {
  test::ScopedTempDir dir;
  InitNonFinites(sizeof(double));
  constexpr int kRuns = 4;
  const int64_t blocks = LogLiveBlocks();
  std::vector<CapturedMessages> messages(kRuns);
  std::vector<std::string> prefixes;
  std::vector<std::string> files;
  // The strings are all built before the first thread starts, because each configuration keeps the
  // pointer from c_str() and a growing vector could move the characters.
  for (int r = 0; r < kRuns; ++r) {
    const std::string number = std::to_string(r);
    prefixes.push_back(std::string(1, 'r').append(number).append(1, '_'));
    files.push_back(std::string("run").append(number).append(".mat"));
  }
  // Capture acts on the whole process, so it surrounds all the threads; an empty result means that
  // no run used the console.
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int r = 0; r < kRuns; ++r) {
    // r is copied because the loop changes it while the thread runs. The vectors are shared, and
    // each thread keeps to its own element.
    threads.emplace_back([&, r] {
      LogInfo info;
      SetupLogInfo(info);
      info.namePrefix = prefixes[r].c_str();
      info.sink = messages[r].Sink();
      ModelRun(info, 2500 + 1000 * r, files[r].c_str());
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Runs of 2500, 3500, 4500 and 5500 steps wrap 2 to 5 times, which is r + 2. The messages are
  // read after the joins, when no thread can still add to them.
  for (int r = 0; r < kRuns; ++r) {
    EXPECT_EQ(messages[r].out, "*** Log variable " + prefixes[r] + "tout has wrapped " +
                                   std::to_string(r + 2) + " times\n" +
                                   "    using a circular buffer of size 1000\n** created " +
                                   files[r] + " **\n\n");
    EXPECT_EQ(messages[r].err, "");
    // 192 bytes of fixed content plus 1000 rows of 8 bytes.
    EXPECT_EQ(fs::file_size(files[r]), 8192U);
  }
  EXPECT_EQ(LogLiveBlocks(), blocks);
}

TEST(MessageSink, VariablesKeepTheSinkOfTheirConfiguration) {
  test::ScopedTempDir dir;
  InitNonFinites(sizeof(double));
  LogInfo a;
  LogInfo b;
  SetupLogInfo(a);
  SetupLogInfo(b);
  a.namePrefix = "a_";
  b.namePrefix = "b_";
  CapturedMessages toA;
  CapturedMessages toB;
  a.sink = toA.Sink();
  b.sink = toB.Sink();
  const char* status = nullptr;
  ASSERT_EQ(LoggingStart(&a, 1372.0, 0.001, &status), nullptr);
  ASSERT_EQ(LoggingStart(&b, 1372.0, 0.001, &status), nullptr);
  Steps(a, 1200);
  Steps(b, 2100);
  // b stops first although a started first, so a sink kept in one shared place would send messages
  // to the wrong text. 2100 steps wrap twice and 1200 once, which also tells the two apart.
  EXPECT_TRUE(LoggingStop("b.mat", &b));
  EXPECT_TRUE(LoggingStop("a.mat", &a));
  EXPECT_EQ(toA.out,
            "*** Log variable a_tout has wrapped 1 times\n    using a circular buffer of size 1000\n"
            "** created a.mat **\n\n");
  EXPECT_EQ(toB.out,
            "*** Log variable b_tout has wrapped 2 times\n    using a circular buffer of size 1000\n"
            "** created b.mat **\n\n");
}

}  // namespace
}  // namespace kivra::internal
