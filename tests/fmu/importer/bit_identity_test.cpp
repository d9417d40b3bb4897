// The FMU against the exports on the 20 s cycle, for communication steps of
// 1 ms, 10 ms and 0.1 s taken at the points start + n * h. After k steps the
// FMU's outputs are the model's at k * 0.001 s: the exports' call k + 1 fed
// the inputs of call k (read before new inputs are set), and the exports'
// call k + 1 itself once the inputs of step k are set. term_volts_V after
// setting is what the exports return as batt_volts_V one call later; so is
// the FMU's batt_volts_V before the first step, where the exports' first call
// returns the fixed start value instead.
#include <cmath>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

HostInputs HostRow(const DescriptionFile& description, int64_t step) {
  HostInputs row{};
  for (size_t i = 0; i < row.size(); ++i) {
    for (const DescribedVariable& v : description.variables) {
      if (v.name == kHostInputNames[i] && v.start) row[i] = std::stod(*v.start);
    }
  }
  const CycleInputs in = CycleAt(step);
  row[0] = in.current1_A;
  row[1] = in.current2_A;
  row[2] = in.passthru_in;
  row[3] = in.ambient_temp_C;
  row[13] = in.heat_cond_WK;
  return row;
}

constexpr size_t kVoltsOutput = 1;  // batt_volts_V in kFmuOutputNames

struct Mismatch {
  int count = 0;
  std::string first;
  void Check(bool same, const std::string& what) {
    if (!same && count++ == 0) first = what;
  }
};

TEST_P(ImporterTest, MatchesTheExportsBitForBitOnEveryCommunicationGrid) {
  ASSERT_STREQ(kFmuOutputNames[kVoltsOutput], "batt_volts_V");
  std::vector<HostInputs> rows;
  for (int64_t j = 0; j < kCycleSteps + 2; ++j) rows.push_back(HostRow(description(), j));
  std::vector<HostOutputs> reference;
  std::string error;
  ASSERT_TRUE(RunExports(Paths().reference_module, rows, reference, error)) << error;

  const std::vector<uint32_t> outputs = OutputRefs();
  const uint32_t term_volts = Ref("term_volts_V");
  const uint32_t time = Ref("time");
  for (const int64_t every : {1, 10, 100}) {
    SCOPED_TRACE("communication step of " + std::to_string(every) + " ms");
    auto fmu = Started();
    ASSERT_TRUE(fmu);
    const double h = static_cast<double>(every) * 0.001;
    Mismatch mismatch;
    std::vector<double> values;
    for (int64_t n = 0;; ++n) {
      const int64_t k = n * every;
      const std::string at = "step " + std::to_string(k);
      ASSERT_EQ(fmu->GetReal({time}, values), kOk);
      mismatch.Check(SameBits(values[0], static_cast<double>(k) * 0.001), at + ": time");
      if (k > 0 && CycleAt(k) == CycleAt(k - 1)) {
        ASSERT_EQ(fmu->GetReal(outputs, values), kOk);
        for (size_t i = 0; i < outputs.size(); ++i) {
          mismatch.Check(SameBits(values[i], reference[k][i]),
                         at + " before setting: " + kFmuOutputNames[i]);
        }
      }
      if (k == kCycleSteps) break;
      SetCycleInputs(*fmu, k);
      ASSERT_EQ(fmu->GetReal(outputs, values), kOk);
      for (size_t i = 0; i < outputs.size(); ++i) {
        const double expected = k == 0 && i == kVoltsOutput ? reference[1][i] : reference[k][i];
        mismatch.Check(SameBits(values[i], expected),
                       at + " after setting: " + kFmuOutputNames[i]);
      }
      ASSERT_EQ(fmu->GetReal({term_volts}, values), kOk);
      mismatch.Check(SameBits(values[0], reference[k + 1][1]), at + ": term_volts_V");
      const double t = static_cast<double>(n) * h;
      ASSERT_EQ(fmu->DoStep(t, static_cast<double>(n + 1) * h - t), kOk) << at;
    }
    EXPECT_EQ(mismatch.count, 0) << "first: " << mismatch.first;
    EXPECT_EQ(fmu->LastSuccessfulTime(), 20.0);
    EXPECT_EQ(fmu->Terminate(), kOk);
  }
}

}  // namespace
}  // namespace kivra::internal::fmu_test
