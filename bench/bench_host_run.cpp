// The whole `default` run as a user starts it: the built kivra-host as a
// child process, 1372 s of model time with logging, outputs.csv and the MAT
// write. Wall time per run, steps per second and the real-time factor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "step_profile.h"

extern char** environ;

namespace kivra::internal::bench {
namespace {

constexpr double kModelSeconds = 1372.0;
constexpr double kSteps = 1372000.0;

// Runs the host with its output thrown away; false when it did not exit 0.
bool RunHost(const std::string& host, const std::string& outDir) {
  std::vector<std::string> args = {host, "--quiet", "--out", outDir};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_HostDefaultRun(benchmark::State& state) {
  const std::string host = KIVRA_HOST_PATH;
  if (!std::filesystem::exists(host)) {
    state.SkipWithError("kivra-host not built");
    return;
  }
  ScratchDirectory dir;
  const std::string outDir = std::filesystem::current_path().string();
  // The library's rate counters divide by the benchmark process's CPU
  // time, which does not include the child's; the rates come from wall time.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!RunHost(host, outDir)) {
      state.SkipWithError("kivra-host failed");
      return;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double runs = static_cast<double>(state.iterations());
  state.counters["steps_per_s"] = kSteps * runs / wall;
  state.counters["real_time_factor"] = kModelSeconds * runs / wall;
}
BENCHMARK(BM_HostDefaultRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace kivra::internal::bench
