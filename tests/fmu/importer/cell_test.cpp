// The user's cell: parameter_file names a JSON parameter set, and an FMU
// built with a set of its own in resources/ starts with it.
#include <filesystem>
#include <fstream>
#include <thread>

#include "api_reference.h"
#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

// Set on top of the cell in both the API run and the FMU runs, so that only the way the cell was
// loaded differs between the traces compared.
const std::vector<std::pair<std::string, double>> kCellParameters = {{"capacity_Ah", 20.0},
                                                                     {"soc_init", 0.6}};

class CellTest : public ImporterTest {
 protected:
  // An ASSERT that fails in here leaves only this function; the test that called it goes on with
  // the trace as it stands.
  void Run(FmuInstance& fmu, std::vector<double>& trace) {
    ASSERT_EQ(fmu.EnterInitialization(0.0), kOk);
    // Set after initialization has started, because that is when a named parameter file is loaded.
    // The values then override the file's, as kivra_set_input does after kivra_create in
    // RunApiCycle.
    for (const auto& [name, value] : kCellParameters) {
      ASSERT_EQ(fmu.SetReal({Ref(name)}, {value}), kOk) << name;
    }
    ASSERT_EQ(fmu.ExitInitialization(), kOk);
    RunCycle(fmu, 0, 8000, 10, trace);
  }
};

TEST_P(CellTest, AParameterFileGivesWhatTheApiGivesWithThatSet) {
  std::vector<double> expected;
  std::string error;
  // The 8000 steps and the communication step of 10 must equal those in Run, or the traces would
  // not line up.
  ASSERT_TRUE(RunApiCycle(Paths().api_module, Paths().cell_parameters, kCellParameters, 8000, 10,
                          expected, error))
      << error;

  auto fmu = NewInstance();
  ASSERT_TRUE(fmu);
  const std::string cell = Paths().cell_parameters.string();
  ASSERT_EQ(fmu->SetString(Ref("parameter_file"), cell.c_str()), kOk);
  std::vector<double> with_file;
  Run(*fmu, with_file);
  EXPECT_EQ(FirstDifference(expected, with_file), "");

  // The built-in cell gives another run.
  auto builtin = Started({{"soc_init", 0.6}});
  ASSERT_TRUE(builtin);
  std::vector<double> with_builtin;
  RunCycle(*builtin, 0, 8000, 10, with_builtin);
  // Shows that the comparison can fail at all: a FirstDifference that found any two traces equal
  // would pass the other checks.
  EXPECT_NE(FirstDifference(expected, with_builtin), "");

  // The FMU built with that set as its own starts with it, from its resources.
  auto own = NewCellFmuInstance();
  ASSERT_TRUE(own);
  std::string default_file;
  ASSERT_EQ(own->GetString(Ref("parameter_file"), default_file), kError);  // instantiated
  // Drops whatever the refused read above logged, so that the log starts empty for the run.
  own->log().Take();
  std::vector<double> with_own;
  Run(*own, with_own);
  ASSERT_EQ(own->GetString(Ref("parameter_file"), default_file), kOk);
  // The described default is the bare file name, which the FMU finds in its resources, and not a
  // full path.
  EXPECT_EQ(default_file, Paths().cell_parameters.filename().string());
  EXPECT_EQ(FirstDifference(expected, with_own), "");
}

TEST_P(CellTest, RefusesAParameterFileItCannotLoadWhenInitializationStarts) {
  // The FMI version in the name keeps the two instantiations of this test out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kivra-fmu-cell-" + std::to_string(version()) + "-" +
                    std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  std::filesystem::create_directories(dir);
  const std::string broken = (dir / "broken.json").string();
  // The JSON breaks off after a key. The temporary stream closes at the end of the statement, so
  // the text is on disk before an FMU reads it.
  std::ofstream(broken) << "{\"format_version\": 1, \"ocv\": ";
  const std::string missing = (dir / "missing.json").string();
  struct Case {
    const char* what;
    std::string file;
    std::string logged;  // a part of the message
  } cases[] = {
      {"no such file", missing, "missing.json"},
      {"not a parameter set", broken, "broken.json"},
      {"relative, not in the resources", "my-cell.json", "my-cell.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fmu = NewInstance();
    ASSERT_TRUE(fmu);
    ASSERT_EQ(fmu->SetString(Ref("parameter_file"), c.file.c_str()), kOk);
    EXPECT_EQ(fmu->EnterInitialization(0.0), kError);
    std::vector<LoggedMessage> log = fmu->log().Take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().status, kError);
    EXPECT_NE(log.back().text.find(c.logged), std::string::npos) << log.back().text;

    // In initialization mode the file is loaded when it is set.
    ASSERT_EQ(fmu->SetString(Ref("parameter_file"), ""), kOk);
    // The same instance is used again after the refusal: a failed entry must leave it ready to
    // take another file name and enter once more.
    ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
    EXPECT_EQ(fmu->SetString(Ref("parameter_file"), c.file.c_str()), kError);
    log = fmu->log().Take();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().text.find(c.logged), std::string::npos) << log.back().text;
    std::string kept;
    ASSERT_EQ(fmu->GetString(Ref("parameter_file"), kept), kOk);
    // A refused name must not replace the one in force, here the empty name set before
    // initialization.
    EXPECT_EQ(kept, "");
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fmi, CellTest, ::testing::Values(2, 3),
                         [](const auto& info) { return "fmi" + std::to_string(info.param); });

}  // namespace
}  // namespace kivra::internal::fmu_test
