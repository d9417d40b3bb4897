// fmu_importer_tests --unpacked DIR --reference MODULE --api LIBRARY --cell JSON
//                    [gtest options]
//   DIR holds fmi2/ and fmi3/, each an unpacked FMU with description.txt,
//   and cell/fmi2/ and cell/fmi3/, those of the FMU whose default cell is
//   JSON; MODULE is the library module with the host exports (the oracle),
//   LIBRARY the library with the public C API.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
INSTANTIATE_TEST_SUITE_P(Fmi, ImporterTest, ::testing::Values(2, 3),
                         [](const auto& info) { return "fmi" + std::to_string(info.param); });
}  // namespace kivra::internal::fmu_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto& paths = kivra::internal::fmu_test::Paths();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--unpacked") == 0) {
      paths.unpacked_root = argv[i + 1];
    } else if (std::strcmp(argv[i], "--reference") == 0) {
      paths.reference_module = argv[i + 1];
    } else if (std::strcmp(argv[i], "--api") == 0) {
      paths.api_module = argv[i + 1];
    } else if (std::strcmp(argv[i], "--cell") == 0) {
      paths.cell_parameters = argv[i + 1];
    }
  }
  const bool listing = ::testing::GTEST_FLAG(list_tests);
  if (!listing && (paths.unpacked_root.empty() || paths.reference_module.empty() ||
                   paths.api_module.empty() || paths.cell_parameters.empty())) {
    std::fprintf(stderr,
                 "usage: %s --unpacked DIR --reference MODULE --api LIBRARY --cell JSON "
                 "[gtest options]\n",
                 argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
