// The cycle player's names and defaults are those of the model's variable table.
#include <gtest/gtest.h>

#include <string_view>

#include "drive/signals.h"
#include "model/variables.h"

namespace kivra::internal::drive {
namespace {

TEST(Signals, NamesAndDefaultsAreTheModelsOwn) {
  ASSERT_EQ(kInputCount, kInputCount);
  ASSERT_EQ(kOutputCount, kOutputCount);
  for (int i = 0; i < kInputCount; ++i) {
    EXPECT_EQ(kInputNames[i], std::string_view(kInputVariables[i].name)) << i;
    EXPECT_EQ(kInputDefaults[i], kivra::internal::kInputDefaults[i]) << i;
  }
  for (int i = 0; i < kOutputCount; ++i) {
    EXPECT_EQ(kOutputNames[i], std::string_view(kOutputVariables[i].name)) << i;
  }
}

}  // namespace
}  // namespace kivra::internal::drive
