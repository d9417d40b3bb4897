// kivra-host: stands in for a co-simulation host. It loads the battery
// library by path, feeds it a drive cycle step by step through its exported
// entry points and records what comes back.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "dynamic_library.h"
#include "drive/input_error.h"
#include "host_run.h"
#include "protocol/parse.h"
#include "protocol_run.h"
#include "usage_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

int Main(const std::vector<std::string>& args) {
  using namespace kivra::internal::host;
  try {
    const HostOptions options = ParseCommandLine(args);
    if (options.help) {
      std::fputs(UsageText(), stdout);
      return kExitOk;
    }
    return options.protocol.empty() ? RunHost(options) : RunProtocolHost(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kivra-host: %s\n", e.what());
    std::fprintf(stderr, "(kivra-host --help lists the options)\n");
    return kExitUsage;
  } catch (const kivra::internal::protocol::SyntaxError& e) {
    std::fprintf(stderr, "kivra-host: %s\n", e.what());
    return kExitUsage;
  } catch (const kivra::internal::protocol::FileError& e) {
    std::fprintf(stderr, "kivra-host: %s\n", e.what());
    return kExitUsage;
  } catch (const kivra::internal::drive::InputError& e) {
    std::fprintf(stderr, "kivra-host: %s\n", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kivra-host: %s\n", e.what());
    return kExitLibraryFailure;
  }
}

}  // namespace

#if defined(_WIN32)
// The wide-character command line carries any Unicode file name; it is
// handed on as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
    args.push_back(std::move(a));
  }
  return Main(args);
}
#else
int main(int argc, char** argv) {
  // Past a file-size limit a write then fails with EFBIG ("File too large"),
  // reported like any other failed write, instead of ending the process
  // with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  kivra::internal::host::ExecutableDirectory();  // before any change of directory
  return Main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
