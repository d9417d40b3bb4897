// Loads the built module by path and resolves the entry points by name, as a
// co-simulation host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace {

// Compared as a whole set, so an extra exported symbol fails the test just as a missing one does.
const std::set<std::string> kExports = {
    "gt_sim_initialize",   "gt_sim_advance",        "gt_sim_terminate",
    "gt_sim_getnuminputs", "gt_sim_getnumoutputs",  "gt_sim_getinpnam",
    "gt_sim_getoutnam",    "gt_sim_getnumparams",   "gt_sim_getparamnamval",
    "gt_sim_tuneparam",    "gt_sim_tunelookup"};

std::string ModulePath() {
  const char* p = std::getenv("KIVRA_MODULE");
  return p != nullptr ? p : "";
}

TEST(Module, ExportsExactlyTheElevenEntryPoints) {
  const std::string path = ModulePath();
  ASSERT_FALSE(path.empty()) << "KIVRA_MODULE not set";
  // The -D option reads the dynamic symbol table, and --defined-only leaves out symbols the module
  // merely imports. The single quotes keep a path with spaces in one piece.
  const std::string cmd = "nm -D --defined-only '" + path + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[400];
    // A line holds an address, a type letter and a name. The address is skipped and not counted,
    // so a full match returns 2; the width 399 leaves room for the terminator in name.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) defined.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(defined, kExports);
}

TEST(Module, RunsThroughNamedEntryPoints) {
  kivra::internal::test::ScopedTempDir dir;
  // RTLD_NOW resolves undefined symbols at load, so a missing function fails here and not in the
  // middle of a later call.
  void* lib = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const auto& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;

  using Init = int32_t (*)();
  using Advance = int32_t (*)(const double*, int32_t, double*, int32_t, double*);
  using NumParams = int32_t (*)(int32_t*);
  auto init = reinterpret_cast<Init>(dlsym(lib, "gt_sim_initialize"));
  auto advance = reinterpret_cast<Advance>(dlsym(lib, "gt_sim_advance"));
  auto terminate = reinterpret_cast<Init>(dlsym(lib, "gt_sim_terminate"));
  auto numParams = reinterpret_cast<NumParams>(dlsym(lib, "gt_sim_getnumparams"));
  ASSERT_EQ(init(), 0);
  std::array<double, 14> in = {20, 0, 4.25, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};
  double out[13];
  double h = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(advance(in.data(), 14, out, 13, &h), 0);
  EXPECT_EQ(h, 0.001);
  EXPECT_EQ(out[10], 8.0);
  EXPECT_EQ(out[11], 4.25);
  // Starts at -1 so that a zero afterwards proves the call wrote it.
  int32_t n = -1;
  EXPECT_EQ(numParams(&n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(terminate(), 0);
  // The module stays loaded, as in a host: unloading it would drop the
  // statically linked C++ runtime's one-time emergency pool, which leak
  // checkers then report.
}

}  // namespace
