// Independent instances: two at once on two threads, FMU states saved,
// serialized and restored, reset, and the optional result file.
#include <cstdio>
#include <filesystem>
#include <thread>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

TEST_P(ImporterTest, TwoInstancesOnTwoThreadsGiveWhatEachGivesAlone) {
  const std::vector<std::pair<std::string, double>> charging = {{"soc_init", 0.3},
                                                                {"thermal_mass_JK", 800.0}};
  std::vector<double> alone_a, alone_b;
  {
    auto a = Started();
    auto b = Started(charging);
    ASSERT_TRUE(a && b);
    RunCycle(*a, 0, 6000, 10, alone_a);
    RunCycle(*b, 0, 6000, 1, alone_b, -1.0);
  }
  auto a = Started();
  auto b = Started(charging);
  ASSERT_TRUE(a && b);
  std::vector<double> together_a, together_b;
  std::thread ta([&] { RunCycle(*a, 0, 6000, 10, together_a); });
  std::thread tb([&] { RunCycle(*b, 0, 6000, 1, together_b, -1.0); });
  ta.join();
  tb.join();
  EXPECT_EQ(FirstDifference(alone_a, together_a), "");
  EXPECT_EQ(FirstDifference(alone_b, together_b), "");
  EXPECT_NE(FirstDifference(alone_a, std::vector<double>(alone_a.size())), "");
}

TEST_P(ImporterTest, ASavedStateRestoresTheRunBitForBit) {
  auto fmu = Started({{"temp_init_C", 31.0}});
  ASSERT_TRUE(fmu);
  std::vector<double> first_half, second_half, again, elsewhere;
  RunCycle(*fmu, 0, 10000, 10, first_half);
  void* saved = nullptr;
  ASSERT_EQ(fmu->GetState(&saved), kOk);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(fmu->Serialize(saved, bytes), kOk);
  RunCycle(*fmu, 10000, kCycleSteps, 10, second_half);

  ASSERT_EQ(fmu->SetState(saved), kOk);
  RunCycle(*fmu, 10000, kCycleSteps, 10, again);
  EXPECT_EQ(FirstDifference(second_half, again), "");

  // The serialized bytes carry the run into another instance.
  auto other = Started();
  ASSERT_TRUE(other);
  void* copied = nullptr;
  ASSERT_EQ(other->Deserialize(bytes, &copied), kOk);
  ASSERT_EQ(other->SetState(copied), kOk);
  RunCycle(*other, 10000, kCycleSteps, 10, elsewhere);
  EXPECT_EQ(FirstDifference(second_half, elsewhere), "");
  EXPECT_EQ(other->FreeState(&copied), kOk);
  EXPECT_EQ(copied, nullptr);
  EXPECT_EQ(fmu->FreeState(&saved), kOk);
}

// A state taken right after initialization, before any step, rolls the
// run back to its start, in this instance and in another.
TEST_P(ImporterTest, AStateTakenAtTheStartRollsBackToIt) {
  auto fmu = Started({{"temp_init_C", 31.0}});
  ASSERT_TRUE(fmu);
  void* start = nullptr;
  ASSERT_EQ(fmu->GetState(&start), kOk);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(fmu->Serialize(start, bytes), kOk);
  std::vector<double> first, again, elsewhere;
  RunCycle(*fmu, 0, 3000, 10, first);
  ASSERT_EQ(fmu->SetState(start), kOk);
  RunCycle(*fmu, 0, 3000, 10, again);
  EXPECT_EQ(FirstDifference(first, again), "");

  auto other = Started();
  ASSERT_TRUE(other);
  void* copied = nullptr;
  ASSERT_EQ(other->Deserialize(bytes, &copied), kOk);
  ASSERT_EQ(other->SetState(copied), kOk);
  RunCycle(*other, 0, 3000, 10, elsewhere);
  EXPECT_EQ(FirstDifference(first, elsewhere), "");
  EXPECT_EQ(other->FreeState(&copied), kOk);
  EXPECT_EQ(fmu->FreeState(&start), kOk);
}

TEST_P(ImporterTest, RefusesForeignOrDamagedStates) {
  auto fmu = Started();
  ASSERT_TRUE(fmu);
  std::vector<double> trace;
  RunCycle(*fmu, 0, 500, 10, trace);
  void* saved = nullptr;
  ASSERT_EQ(fmu->GetState(&saved), kOk);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(fmu->Serialize(saved, bytes), kOk);
  ASSERT_EQ(fmu->FreeState(&saved), kOk);

  std::vector<unsigned char> late_byte = bytes, early_byte = bytes, foreign = bytes;
  late_byte[bytes.size() - 9] ^= 0x10;  // inside the model's own state
  early_byte[20] ^= 0x01;               // inside the token
  foreign.assign({'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'});
  std::vector<unsigned char> truncated(bytes.begin(), bytes.end() - 3);
  struct Case {
    const char* what;
    const std::vector<unsigned char>* bytes;
  } cases[] = {{"flipped bit in the model state", &late_byte},
               {"flipped bit in the token", &early_byte},
               {"truncated", &truncated},
               {"foreign bytes", &foreign}};
  const std::vector<uint32_t> watched = Refs({"time", "ees_SOC", "temp_state", "v_rc_st_V"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> before, after;
    ASSERT_EQ(fmu->GetReal(watched, before), kOk);
    void* state = nullptr;
    int status = fmu->Deserialize(*c.bytes, &state);
    if (status == kOk) status = fmu->SetState(state);
    EXPECT_EQ(status, kError);
    const std::vector<LoggedMessage> log = fmu->log().Take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().status, kError);
    if (state != nullptr) {
      EXPECT_EQ(fmu->FreeState(&state), kOk);
    }
    ASSERT_EQ(fmu->GetReal(watched, after), kOk);
    for (size_t i = 0; i < watched.size(); ++i) EXPECT_TRUE(SameBits(before[i], after[i])) << i;
  }
}

TEST_P(ImporterTest, ResetStartsAgainFromTheStartValues) {
  auto fmu = Started({{"soc_init", 0.9}, {"n_series", 6.0}});
  ASSERT_TRUE(fmu);
  ASSERT_EQ(fmu->SetString(Ref("result_file"), ""), kError);  // step mode: refused
  fmu->log().Take();
  std::vector<double> first, second;
  RunCycle(*fmu, 0, 5000, 10, first);
  ASSERT_EQ(fmu->Reset(), kOk);
  ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
  std::vector<double> values;
  for (const char* name : {"soc_init", "current1_A"}) {
    ASSERT_EQ(fmu->GetReal({Ref(name)}, values), kOk);
    EXPECT_EQ(values[0], std::stod(*description().Get(name).start)) << name;
  }
  std::vector<int32_t> count;
  ASSERT_EQ(fmu->GetInteger({Ref("n_series")}, count), kOk);
  EXPECT_EQ(count[0], std::stoi(*description().Get("n_series").start));
  ASSERT_EQ(fmu->SetReal({Ref("soc_init")}, {0.9}), kOk);
  ASSERT_EQ(fmu->SetInteger({Ref("n_series")}, {6}), kOk);
  ASSERT_EQ(fmu->ExitInitialization(), kOk);
  RunCycle(*fmu, 0, 5000, 10, second);
  EXPECT_EQ(FirstDifference(first, second), "");
}

TEST_P(ImporterTest, WritesTheResultFileOnlyWhenOneIsNamed) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kivra-fmu-result-" + std::to_string(version()) + "-" +
                    std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "run.mat").string();
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "not named");
    auto fmu = NewInstance();
    ASSERT_TRUE(fmu);
    if (named) {
      ASSERT_EQ(fmu->SetString(Ref("result_file"), path.c_str()), kOk);
    }
    ASSERT_EQ(fmu->SetReal({Ref("current1_A")}, {8.0}), kOk);  // kept over the new instance
    ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
    std::string read;
    ASSERT_EQ(fmu->GetString(Ref("result_file"), read), kOk);
    EXPECT_EQ(read, named ? path : "");
    std::vector<double> current;
    ASSERT_EQ(fmu->GetReal({Ref("batt_current_A")}, current), kOk);
    EXPECT_EQ(current[0], 8.0);
    ASSERT_EQ(fmu->ExitInitialization(), kOk);
    ASSERT_EQ(fmu->DoStep(0.0, 1.5), kOk);
    ASSERT_EQ(fmu->Terminate(), kOk);
    if (named) {
      // 1000 logged times: 192 + 8 x 1000 bytes.
      ASSERT_TRUE(std::filesystem::exists(path));
      EXPECT_EQ(std::filesystem::file_size(path), 8192u);
      std::filesystem::remove(path);
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kivra::internal::fmu_test
