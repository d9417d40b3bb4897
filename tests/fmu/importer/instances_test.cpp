// Independent instances: two at once on two threads, FMU states saved,
// serialized and restored, reset, and the optional result file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

// Each configuration first runs alone to give a reference trace, then new instances repeat both
// runs at the same time. The two differ in parameters, step size and current sign, so state
// leaking from one to the other would be likely to show as a difference in the traces.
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
  // The instances of the solo runs are already destroyed by the end of their scope, so only this
  // pair is alive during the threaded runs.
  auto a = Started();
  auto b = Started(charging);
  ASSERT_TRUE(a && b);
  std::vector<double> together_a, together_b;
  // Each thread works on its own instance and its own trace; the traces are compared only after
  // both joins.
  std::thread ta([&] { RunCycle(*a, 0, 6000, 10, together_a); });
  std::thread tb([&] { RunCycle(*b, 0, 6000, 1, together_b, -1.0); });
  ta.join();
  tb.join();
  EXPECT_EQ(FirstDifference(alone_a, together_a), "");
  EXPECT_EQ(FirstDifference(alone_b, together_b), "");
  // Guards against an empty proof: two traces of nothing but zeros would also agree with each
  // other.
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
  // Continues past the saved point to give the reference for the second half. The handle and the
  // bytes both stay at step 10000, so each replay below has to start there as well.
  RunCycle(*fmu, 10000, kCycleSteps, 10, second_half);

  ASSERT_EQ(fmu->SetState(saved), kOk);
  RunCycle(*fmu, 10000, kCycleSteps, 10, again);
  EXPECT_EQ(FirstDifference(second_half, again), "");

  // The serialized bytes carry the run into another instance, initialized
  // or only instantiated: the state says where in the calling sequence it is.
  for (const bool initialized : {true, false}) {
    SCOPED_TRACE(initialized ? "into an initialized instance" : "into a fresh instance");
    // Neither kind of instance is given the 31.0 of temp_init_C, so whatever the run still owes to
    // that parameter must arrive with the bytes.
    auto other = initialized ? Started() : NewInstance();
    ASSERT_TRUE(other);
    void* copied = nullptr;
    ASSERT_EQ(other->Deserialize(bytes, &copied), kOk);
    ASSERT_EQ(other->SetState(copied), kOk);
    // RunCycle appends, so the trace of the previous pass has to go before the comparison.
    elsewhere.clear();
    RunCycle(*other, 10000, kCycleSteps, 10, elsewhere);
    EXPECT_EQ(FirstDifference(second_half, elsewhere), "");
    // Terminate has to succeed in both cases, also for the instance that never went through
    // initialization itself and got its place in the calling sequence from the state.
    EXPECT_EQ(other->Terminate(), kOk);
    EXPECT_EQ(other->FreeState(&copied), kOk);
    EXPECT_EQ(copied, nullptr);
  }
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
  // The instance is 3000 steps further on by now; restoring takes it back so that the next run can
  // begin at step 0 again.
  ASSERT_EQ(fmu->SetState(start), kOk);
  RunCycle(*fmu, 0, 3000, 10, again);
  EXPECT_EQ(FirstDifference(first, again), "");

  // Started with the default temperature, so a matching trace depends on the bytes bringing the
  // original start condition along.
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

// A state taken after Reset is that of a fresh instance: restored in step
// mode, the instance is back before initialization and runs as one.
TEST_P(ImporterTest, AStateTakenAfterResetRestoresTheFreshInstance) {
  auto fmu = Started({{"soc_init", 0.8}});
  ASSERT_TRUE(fmu);
  std::vector<double> before_reset, first, again;
  // Moves the instance well away from its start, so that Reset has something to undo; this trace
  // is not compared.
  RunCycle(*fmu, 0, 2000, 10, before_reset);
  ASSERT_EQ(fmu->Reset(), kOk);
  void* fresh = nullptr;
  ASSERT_EQ(fmu->GetState(&fresh), kOk);
  // The first pass initializes straight after Reset. The second finds the instance in step mode
  // from the first run and has to restore the state before EnterInitialization can be accepted
  // again. Both then set the same soc_init, so their traces must match in every bit.
  for (std::vector<double>* trace : {&first, &again}) {
    if (trace == &again) {
      ASSERT_EQ(fmu->SetState(fresh), kOk);
    }
    ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
    ASSERT_EQ(fmu->SetReal({Ref("soc_init")}, {0.4}), kOk);
    ASSERT_EQ(fmu->ExitInitialization(), kOk);
    RunCycle(*fmu, 0, 3000, 10, *trace);
  }
  EXPECT_EQ(FirstDifference(first, again), "");
  EXPECT_EQ(fmu->FreeState(&fresh), kOk);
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
  // Only the serialized bytes are needed from here on; every case below works on a changed copy of
  // them.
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
  // A sample of values that a partly applied state would be likely to change: time, charge,
  // temperature and a voltage.
  const std::vector<uint32_t> watched = Refs({"time", "ees_SOC", "temp_state", "v_rc_st_V"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> before, after;
    ASSERT_EQ(fmu->GetReal(watched, before), kOk);
    void* state = nullptr;
    int status = fmu->Deserialize(*c.bytes, &state);
    // The refusal may come from either call: bytes that Deserialize lets through must be stopped
    // by SetState.
    if (status == kOk) status = fmu->SetState(state);
    EXPECT_EQ(status, kError);
    const std::vector<LoggedMessage> log = fmu->log().Take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().status, kError);
    // A handle can exist even though the state was refused, for instance when only SetState
    // objected, and it then has to be freed.
    if (state != nullptr) {
      EXPECT_EQ(fmu->FreeState(&state), kOk);
    }
    // A refused state must leave the running instance as it was, so the values are compared bit
    // for bit with those read before the attempt.
    ASSERT_EQ(fmu->GetReal(watched, after), kOk);
    for (size_t i = 0; i < watched.size(); ++i) EXPECT_TRUE(SameBits(before[i], after[i])) << i;
  }

  // Every byte is covered by the state's check, the start time's included.
  size_t accepted = 0, first = 0;
  // Flips one bit in one byte per pass, starting from an intact copy each time. Unlike the cases
  // above, Deserialize alone has to refuse here. Counting the accepted changes gives one failure
  // message with the first position instead of one per byte.
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<unsigned char> changed = bytes;
    changed[at] ^= 0x20;
    void* state = nullptr;
    if (fmu->Deserialize(changed, &state) == kOk) {
      if (accepted++ == 0) first = at;
      fmu->FreeState(&state);
    }
  }
  fmu->log().Take();
  EXPECT_EQ(accepted, 0u) << "first accepted change at byte " << first << " of " << bytes.size();
}

// The start time is part of the state: restored into an instance started
// elsewhere, time and the communication points continue from the state's.
TEST_P(ImporterTest, AStateCarriesItsStartTime) {
  auto late = NewInstance();
  ASSERT_TRUE(late);
  ASSERT_EQ(late->EnterInitialization(8200.0), kOk);
  ASSERT_EQ(late->ExitInitialization(), kOk);
  // Leaves the saved state at 8200.5, half a second after its start, while the instance it is
  // restored into was started at 0.
  ASSERT_EQ(late->DoStep(8200.0, 0.5), kOk);
  void* saved = nullptr;
  ASSERT_EQ(late->GetState(&saved), kOk);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(late->Serialize(saved, bytes), kOk);
  ASSERT_EQ(late->FreeState(&saved), kOk);

  auto other = Started();
  ASSERT_TRUE(other);
  void* copied = nullptr;
  ASSERT_EQ(other->Deserialize(bytes, &copied), kOk);
  ASSERT_EQ(other->SetState(copied), kOk);
  std::vector<double> time;
  ASSERT_EQ(other->GetReal({Ref("time")}, time), kOk);
  // Exact comparison is possible because 8200.5 and 8201.0 have exact binary representations.
  EXPECT_EQ(time[0], 8200.5);
  // The communication point passed in must be the restored time; the instance's own start at 0 no
  // longer counts.
  EXPECT_EQ(other->DoStep(8200.5, 0.5), kOk);
  ASSERT_EQ(other->GetReal({Ref("time")}, time), kOk);
  EXPECT_EQ(time[0], 8201.0);
  EXPECT_EQ(other->FreeState(&copied), kOk);
}

TEST_P(ImporterTest, ResetStartsAgainFromTheStartValues) {
  // Neither value may survive Reset, which the checks of soc_init and n_series further down rely
  // on.
  auto fmu = Started({{"soc_init", 0.9}, {"n_series", 6.0}});
  ASSERT_TRUE(fmu);
  ASSERT_EQ(fmu->SetString(Ref("result_file"), ""), kError);  // step mode: refused
  fmu->log().Take();
  std::vector<double> first, second;
  RunCycle(*fmu, 0, 5000, 10, first);
  ASSERT_EQ(fmu->Reset(), kOk);
  ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
  std::vector<double> values;
  // soc_init was set as a parameter and current1_A by the cycle, which last sent 35.5; after Reset
  // both must read the start values of the description.
  for (const char* name : {"soc_init", "current1_A"}) {
    ASSERT_EQ(fmu->GetReal({Ref(name)}, values), kOk);
    EXPECT_EQ(values[0], std::stod(*description().Get(name).start)) << name;
  }
  std::vector<int32_t> count;
  ASSERT_EQ(fmu->GetInteger({Ref("n_series")}, count), kOk);
  EXPECT_EQ(count[0], std::stoi(*description().Get("n_series").start));
  // The parameters are set again as in Started, before initialization ends, so that the second run
  // has the same conditions as the first.
  ASSERT_EQ(fmu->SetReal({Ref("soc_init")}, {0.9}), kOk);
  ASSERT_EQ(fmu->SetInteger({Ref("n_series")}, {6}), kOk);
  ASSERT_EQ(fmu->ExitInitialization(), kOk);
  RunCycle(*fmu, 0, 5000, 10, second);
  EXPECT_EQ(FirstDifference(first, second), "");
}

TEST_P(ImporterTest, WritesTheResultFileOnlyWhenOneIsNamed) {
  // The FMI version and a hash of the thread id in the name keep the runs of the two versions
  // apart. A leftover directory is removed first, since the unnamed case expects an empty one.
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
    // The current set before initialization must still be there and already show in the battery
    // current.
    EXPECT_EQ(current[0], 8.0);
    ASSERT_EQ(fmu->ExitInitialization(), kOk);
    // At 1 ms per internal step this is 1500 steps, more than the 1000 logged times that the file
    // is expected to hold.
    ASSERT_EQ(fmu->DoStep(0.0, 1.5), kOk);
    ASSERT_EQ(fmu->Terminate(), kOk);
    if (named) {
      // 1000 logged times: 192 + 8 x 1000 bytes.
      ASSERT_TRUE(std::filesystem::exists(path));
      EXPECT_EQ(std::filesystem::file_size(path), 8192u);
      // The unnamed case runs next in the same directory and requires it to be empty, so the file
      // has to go.
      std::filesystem::remove(path);
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
  }
  std::filesystem::remove_all(dir);
}

// result_file is checked when initialization ends, before any step: a
// missing directory or a file that is not a MAT-file is refused and left as
// it was; a MAT-file of an earlier run is replaced.
TEST_P(ImporterTest, ChecksTheResultFileWhenInitializationEnds) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kivra-fmu-target-" + std::to_string(version()) + "-" +
                    std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto victim = dir / "victim.txt";
  const std::string kept = "not a result\n";
  { std::ofstream(victim, std::ios::binary) << kept; }
  const auto earlier = dir / "earlier.mat";
  // The order matters: the new file written by the fourth case is the earlier MAT-file that the
  // fifth one replaces.
  struct Case {
    const char* what;
    std::filesystem::path target;
    bool accepted;
  } cases[] = {
      {"a text file", victim, false},
      {"a missing directory", dir / "no-such-dir" / "run.mat", false},
      {"a directory", dir, false},
      {"a new file", earlier, true},
      {"a MAT-file of an earlier run", earlier, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fmu = NewInstance();
    ASSERT_TRUE(fmu);
    const std::string target = c.target.string();
    // Setting the name succeeds even for a bad target; the refusal is expected only from
    // ExitInitialization.
    ASSERT_EQ(fmu->SetString(Ref("result_file"), target.c_str()), kOk);
    ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
    ASSERT_EQ(fmu->ExitInitialization(), c.accepted ? kOk : kError);
    if (!c.accepted) {
      const std::vector<LoggedMessage> log = fmu->log().Take();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back().status, kError);
      EXPECT_NE(log.back().text.find("result_file"), std::string::npos) << log.back().text;
      continue;
    }
    ASSERT_EQ(fmu->DoStep(0.0, 0.2), kOk);
    ASSERT_EQ(fmu->Terminate(), kOk);
    // 0.2 s gives 200 logged times, so 192 + 1600 = 1792 bytes. The second accepted case must
    // reach the same size, which shows that the file was replaced and not appended to.
    EXPECT_EQ(std::filesystem::file_size(c.target), 192u + 8u * 200u);
  }
  {
    // Read back in binary mode, so the comparison covers the exact bytes without any newline
    // conversion.
    std::ifstream in(victim, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(after, kept);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-dir"));
  // The complete listing also catches stray files left behind by a refused or finished run. It is
  // sorted because directory_iterator gives entries in no specified order.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"earlier.mat", "victim.txt"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kivra::internal::fmu_test
