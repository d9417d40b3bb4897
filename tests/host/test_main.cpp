// GoogleTest entry point that also takes --env=NAME=VALUE arguments and sets
// them as environment variables for the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    constexpr const char* kPrefix = "--env=";
    if (std::strncmp(argv[i], kPrefix, std::strlen(kPrefix)) != 0) continue;
    const std::string setting = argv[i] + std::strlen(kPrefix);
    const std::size_t eq = setting.find('=');
    if (eq != std::string::npos) {
      setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
  }
  return RUN_ALL_TESTS();
}
