/*
 * Loads each FMU binary once per process and gives every test fresh instances of it. SetUp takes
 * the library and its description from LoadVersion's cache, which reads Paths(), so main has to
 * fill the paths before the tests run. NewInstance and NewCellFmuInstance register each instance's
 * log for the warning check in TearDown. RunCycle feeds an instance the values of CycleAt and
 * records its outputs as a flat trace, which FirstDifference compares with another.
 */
#include "importer_fixture.h"

#include <cstring>
#include <map>
#include <mutex>

namespace kivra::internal::fmu_test {

ImporterPaths& Paths() {
  static ImporterPaths paths;
  return paths;
}

CycleInputs CycleAt(int64_t step) {
  struct Segment {
    int64_t from;
    CycleInputs inputs;
  };
  static const Segment kSegments[] = {
      {0, {20.0, 0.0, 25.0, 0.0, 1.0}},       {3000, {35.5, 2.5, 25.0, 1.5, 1.0}},
      {5000, {0.0, 0.0, 25.0, 1.5, 1.0}},     {6500, {-15.0, 0.0, 30.0, -2.0, 1.0}},
      {9000, {-30.0, -1.25, 30.0, -2.0, 1.0}}, {10000, {-30.0, -1.25, 30.0, -2.0, 4.0}},
      {12300, {60.0, 0.0, 10.0, 3.0, 4.0}},   {15000, {0.0, 0.0, 10.0, 3.0, 4.0}},
      {16700, {45.0, 0.0, 40.0, 0.0, 4.0}},   {18800, {-5.0, 0.0, 40.0, 0.0, 4.0}},
  };
  CycleInputs inputs = kSegments[0].inputs;
  // The last segment that has begun wins, so the table must stay sorted by from: step 4999 gets
  // the inputs of 3000, step 5000 those of 5000.
  for (const Segment& s : kSegments) {
    if (step >= s.from) inputs = s.inputs;
  }
  return inputs;
}

namespace {

struct Loaded {
  DescriptionFile description;
  std::shared_ptr<FmuLibrary> library;
  std::string error;
};

// version 2 or 3; + 10 for the FMU with its own cell.
Loaded& LoadVersion(int version) {
  static std::mutex mutex;
  static std::map<int, Loaded> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto [it, fresh] = loaded.try_emplace(version);
  Loaded& l = it->second;
  if (fresh) {
    // Key 12 gives cell/fmi2 and key 3 gives fmi3: the remainder by 10 is the FMI version.
    const auto root = version > 10 ? Paths().unpacked_root / "cell" : Paths().unpacked_root;
    const int fmi = version % 10;
    const auto dir = root / ("fmi" + std::to_string(fmi));
    // The binary's name comes from the description, so the description is read first; if that
    // fails, library stays null.
    if (ReadDescriptionFile(dir / kDescriptionFileName, l.description, l.error)) {
      l.library = FmuLibrary::Load(fmi, dir, l.description.model_identifier, l.error);
    }
  }
  return l;
}

}  // namespace

void ImporterTest::SetUp() {
  Loaded& l = LoadVersion(version());
  ASSERT_TRUE(l.library) << l.error;
  description_ = &l.description;
  library_ = l.library.get();
}

void ImporterTest::TearDown() {
  // The logs are shared with the instances, so they can still be read here after the test body has
  // destroyed its instances.
  for (const auto& log : logs_) {
    EXPECT_FALSE(log->AnyWarning()) << "the FMU returned or logged a warning";
  }
}

std::vector<uint32_t> ImporterTest::Refs(const std::vector<std::string>& names) const {
  std::vector<uint32_t> refs;
  for (const std::string& name : names) refs.push_back(Ref(name));
  return refs;
}

std::vector<uint32_t> ImporterTest::OutputRefs() const {
  return Refs(std::vector<std::string>(kFmuOutputNames.begin(), kFmuOutputNames.end()));
}

std::unique_ptr<FmuInstance> ImporterTest::NewInstance(const std::string& name) {
  std::vector<LoggedMessage> refused;
  auto fmu = library_->Instantiate(name, description_->token, &refused);
  if (!fmu) {
    // ASSERT macros need a function returning void, so the failure is recorded here and null tells
    // the caller to stop.
    ADD_FAILURE() << "instantiation returned NULL"
                  << (refused.empty() ? std::string() : ": " + refused.front().text);
    return nullptr;
  }
  logs_.push_back(fmu->shared_log());
  return fmu;
}

std::unique_ptr<FmuInstance> ImporterTest::NewCellFmuInstance() {
  Loaded& l = LoadVersion(10 + version());
  if (!l.library) {
    ADD_FAILURE() << l.error;
    return nullptr;
  }
  std::vector<LoggedMessage> refused;
  auto fmu = l.library->Instantiate("cell", l.description.token, &refused);
  if (!fmu) {
    ADD_FAILURE() << "instantiation returned NULL"
                  << (refused.empty() ? std::string() : ": " + refused.front().text);
    return nullptr;
  }
  logs_.push_back(fmu->shared_log());
  return fmu;
}

std::unique_ptr<FmuInstance> ImporterTest::Started(
    const std::vector<std::pair<std::string, double>>& parameters) {
  auto fmu = NewInstance();
  if (!fmu) return nullptr;
  EXPECT_EQ(fmu->EnterInitialization(0.0), kOk);
  for (const auto& [name, value] : parameters) {
    // The description decides which setter is used: n_series given as 6.0 is sent as the integer
    // 6.
    if (description_->Get(name).is_integer()) {
      EXPECT_EQ(fmu->SetInteger({Ref(name)}, {static_cast<int32_t>(value)}), kOk) << name;
    } else {
      EXPECT_EQ(fmu->SetReal({Ref(name)}, {value}), kOk) << name;
    }
  }
  EXPECT_EQ(fmu->ExitInitialization(), kOk);
  return fmu;
}

void ImporterTest::SetCycleInputs(FmuInstance& fmu, int64_t step, double sign) {
  const CycleInputs in = CycleAt(step);
  static const std::vector<std::string> kNames = {"current1_A", "current2_A", "ambient_temp_C",
                                                  "passthru_in", "heat_cond_WK"};
  // The values must follow the order of kNames. The sign turns only the two currents: at step 3000
  // a sign of -1 sends -35.5 and -2.5 but still 25.0 as ambient temperature.
  ASSERT_EQ(fmu.SetReal(Refs(kNames), {sign * in.current1_A, sign * in.current2_A,
                                       in.ambient_temp_C, in.passthru_in, in.heat_cond_WK}),
            kOk);
}

void ImporterTest::RunCycle(FmuInstance& fmu, int64_t from, int64_t to, int64_t every,
                            std::vector<double>& trace, double sign) {
  const std::vector<uint32_t> outputs = OutputRefs();
  const double h = static_cast<double>(every) * 0.001;
  const double start = static_cast<double>(from) * 0.001;
  std::vector<double> values;
  for (int64_t n = 0; from + n * every < to; ++n) {
    SetCycleInputs(fmu, from + n * every, sign);
    // Read before the step, so a row shows the outputs at t with the new inputs; the outputs after
    // the last step are not recorded. Rows are appended: 0 to 6000 by 10 adds 600 rows of 13
    // values.
    ASSERT_EQ(fmu.GetReal(outputs, values), kOk);
    trace.insert(trace.end(), values.begin(), values.end());
    // Both points are computed from n instead of by adding h repeatedly, so rounding does not
    // build up and next equals the t of the following pass.
    const double t = start + static_cast<double>(n) * h;
    const double next = start + static_cast<double>(n + 1) * h;
    ASSERT_EQ(fmu.DoStep(t, next - t), kOk) << "at t = " << t;
  }
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string FirstDifference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) {
    return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameBits(a[i], b[i])) {
      char text[160];
      // The flat index gives row and column: index 30 is row 2, output 4. Seventeen significant
      // digits tell any two different finite doubles apart.
      std::snprintf(text, sizeof text, "row %zu, %s: %.17g vs %.17g", i / 13,
                    kFmuOutputNames[i % 13], a[i], b[i]);
      return text;
    }
  }
  return "";
}

}  // namespace kivra::internal::fmu_test
