// How kivra-host finds itself, and so its module, without /proc.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_process.h"
#include "program_path.h"
#include "support/temp_dir.h"

namespace kivra::internal::test {
namespace {

namespace fs = std::filesystem;
using host::ResolveProgramPath;

TEST(HostProgramPath, ResolvesNamesLikeTheShell) {
  ScopedTempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  fs::create_directories(root / "c" / "tool");  // a directory of the name is passed over
  WriteFile(root / "a" / "tool", "not executable");
  WriteFile(root / "b" / "tool", "#!/bin/sh\n");
  fs::permissions(root / "b" / "tool", fs::perms::owner_all);
  const std::string dirs = (root / "c").string() + ":" + (root / "a").string() + ":b";
  struct Case {
    std::string name, searchPath;
    fs::path expected;
  };
  const Case cases[] = {
      {"tool", dirs, root / "b" / "tool"},   // relative PATH entry taken against workDir
      {"b/tool", "", root / "b" / "tool"},   // a directory part: PATH not used
      {"./b/../b/tool", "", root / "b" / "tool"},
      {(root / "b" / "tool").string(), "", root / "b" / "tool"},
      {"a/tool", dirs, {}},                  // not executable
      {"tool", (root / "a").string(), {}},
      {"missing", dirs, {}},
      {"", dirs, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveProgramPath(c.name, c.searchPath, root), c.expected) << c.name;
  }
}

TEST(HostProgramPath, ACopiedHostLoadsTheModuleBesideItNotOneInTheWorkingDirectory) {
  ScopedTempDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path work = dir.path() / "work";
  fs::create_directories(bin);
  fs::create_directories(work);
  fs::copy_file(PathFromEnvironment("KIVRA_HOST"), bin / "kivra-host");
  fs::copy_file(PathFromEnvironment("KIVRA_MODULE"), bin / "KIVRA_Battery.so");
  // A module in the working directory that fails if it is ever loaded.
  fs::copy_file(PathFromEnvironment("KIVRA_STUB_INCOMPLETE"), work / "KIVRA_Battery.so");
  const char* invocations[] = {"../bin/kivra-host", "kivra-host"};
  for (const char* program : invocations) {
    const std::string command = "cd '" + work.string() + "' && PATH='" + bin.string() +
                                ":/usr/bin:/bin' " + program +
                                " --profile cc:1 --duration 1 --quiet --out out >log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << program << "\n" << ReadFile(work / "log");
    EXPECT_NE(ReadFile(work / "log").find("(by the library)"), std::string::npos)
        << ReadFile(work / "log");
  }
}

}  // namespace
}  // namespace kivra::internal::test
