// The binary as an importer first meets it: every function of its FMI
// version resolves, a foreign token is refused, and initialization shows the
// start values of the model description.
#include <cmath>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

TEST_P(ImporterTest, ExportsEveryFunctionOfItsVersion) {
  std::string missing;
  for (const std::string& name : library().missing()) missing += name + " ";
  EXPECT_TRUE(library().missing().empty()) << "not exported: " << missing;
}

TEST_P(ImporterTest, RefusesAForeignTokenWithAMessage) {
  for (const std::string token : {"{00000000-0000-0000-0000-000000000000}", ""}) {
    std::vector<LoggedMessage> log;
    EXPECT_EQ(library().Instantiate("foreign", token, &log), nullptr) << token;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().status, kError);
    EXPECT_NE(log.front().text.find(description().token), std::string::npos) << log.front().text;
  }
}

TEST_P(ImporterTest, InitializationShowsTheDescribedStartValues) {
  auto fmu = NewInstance();
  ASSERT_TRUE(fmu);
  ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
  int checked = 0;
  for (const DescribedVariable& v : description().variables) {
    if (!v.start || v.type == "String") continue;
    if (v.is_integer()) {
      std::vector<int32_t> count;
      ASSERT_EQ(fmu->GetInteger({v.value_reference}, count), kOk) << v.name;
      EXPECT_EQ(count[0], std::stoi(*v.start)) << v.name;
    } else {
      std::vector<double> value;
      ASSERT_EQ(fmu->GetReal({v.value_reference}, value), kOk) << v.name;
      EXPECT_TRUE(SameBits(value[0], std::stod(*v.start))) << v.name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
  std::string path = "unset";
  ASSERT_EQ(fmu->GetString(Ref("result_file"), path), kOk);
  EXPECT_EQ(path, "");
}

}  // namespace
}  // namespace kivra::internal::fmu_test
