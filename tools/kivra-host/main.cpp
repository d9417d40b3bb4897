// kivra-host: stands in for a co-simulation host. It loads the battery
// library by path, feeds it a drive cycle step by step through its exported
// entry points and records what comes back.
#include <cstdio>
#include <exception>

#include "command_line.h"
#include "host_run.h"
#include "usage_error.h"

int main(int argc, char** argv) {
  using namespace kivra::host;
  try {
    const HostOptions options = ParseCommandLine(argc, argv);
    if (options.help) {
      std::fputs(UsageText(), stdout);
      return kExitOk;
    }
    return RunHost(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kivra-host: %s\n", e.what());
    std::fprintf(stderr, "(kivra-host --help lists the options)\n");
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kivra-host: %s\n", e.what());
    return kExitLibraryFailure;
  }
}
