// Fuzzes the exported entry points: the input bytes decode into a sequence of
// calls in any order, with counts backed by arrays of exactly that size and
// doubles of every class in every slot. Every input starts from the state of
// a freshly loaded library, so a finding replays on its own, and properties
// are checked as the calls go: documented return codes, the step size
// written, model time = successful steps x 0.001, finite outputs for sane
// inputs, a result file with the right rows, and the process ended by
// terminate (in a child) when a run ends with a pending error.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>

#include "runtime/instance.h"
#include "runtime/host_buffers.h"
#include "interface/exports_run.h"
#include "interface/kivra_battery.h"
#include "runtime/run_status.h"
#include "logging/logging.h"
#include "runtime/sim_model.h"

namespace {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
    return w;
  }
  int32_t Count() { return static_cast<int32_t>(Word() % 606U) - 5; }  // -5 ... 600
  double Double() {
    static const double kSpecial[] = {
        0.0,  -0.0, 1.0, -1.0, 20.0, -30.0, 4.4, 0.5, 8.0, 25.0, 1000.0,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        1e300, -1e300, 2.220446049250313e-16, 15840.000000000002, 55.0, 0.99, 2147483648.0,
    };
    const uint8_t sel = Byte();
    constexpr size_t n = sizeof kSpecial / sizeof kSpecial[0];
    if (sel < n) return kSpecial[sel];
    uint64_t bits = (static_cast<uint64_t>(Word()) << 32) | Word();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::string Name() {
    const size_t len = Byte() % 8U;
    std::string s;
    for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(Byte()));
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool RunIsClean() {
  using namespace kivra::internal;
  return runStatus.loggingError == nullptr && runStatus.inStep == 0 &&
         (currentModel == nullptr || currentModel->errorStatus == nullptr);
}

// A property that does not hold is a finding.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_exports: property violated: %s\n", what);
  std::abort();
}

// What the harness knows of the run since the last initialize.
struct RunTrack {
  int64_t steps = 0;      // computed steps
  bool saneOnly = true;   // every step had the sane input vector
  bool initialized = false;
};
RunTrack track;

constexpr const char* kResultFile = "KIVRA_Battery.mat";

// The state of a library just loaded: no run, no log, clean status, zero
// exchange buffers, no result file.
void ResetLibrary() {
  using namespace kivra::internal;
  LoggingDiscard(&ModelLogInfo());
  runStatus = RunStatus{};
  currentModel = nullptr;
  std::memset(hostInputs, 0, sizeof hostInputs);
  std::memset(hostOutputs, 0, sizeof hostOutputs);
  std::remove(kResultFile);
  track = RunTrack{};
}

void CallAdvance(const double* inputs, int32_t nIn, double* outputs, int32_t nOut, bool sane) {
  using namespace kivra::internal;
  const bool expectComputed = currentModel != nullptr && RunIsClean();
  const double before = currentModel != nullptr ? currentModel->taskTimes[0] : 0.0;
  double step = -7.0;
  const int32_t status = gt_sim_advance(inputs, nIn, outputs, nOut, &step);
  if (currentModel == nullptr) {
    Require(status == 1 && step == -7.0, "advance before initialize returns 1 and writes nothing");
    return;
  }
  if (!expectComputed) {
    Require(status == 1, "a skipped step returns 1");
    Require(currentModel->taskTimes[0] == before, "a skipped step leaves the clock");
    return;
  }
  Require(status == 0, "a computed step returns 0");
  Require(step == 0.001, "the step size is written");
  ++track.steps;
  track.saneOnly = track.saneOnly && sane && nIn >= 14;
  Require(currentModel->taskTimes[0] == static_cast<double>(track.steps) * 0.001,
          "model time is steps x 0.001");
  if (track.saneOnly && nOut >= 13) {
    for (int i = 0; i < 13; ++i) Require(std::isfinite(outputs[i]), "sane inputs give finite outputs");
  }
}

void Advance(ByteReader& in, int repeat) {
  const int32_t nIn = in.Count();
  const int32_t nOut = in.Count();
  std::vector<double> inputs(static_cast<size_t>(nIn > 0 ? nIn : 0));
  for (double& v : inputs) v = in.Double();
  std::vector<double> outputs(static_cast<size_t>(nOut > 0 ? nOut : 0));
  for (int r = 0; r < repeat; ++r) {
    CallAdvance(inputs.empty() ? nullptr : inputs.data(), nIn,
                outputs.empty() ? nullptr : outputs.data(), nOut, false);
  }
}

// Steps with the host's default pack and a current of at most 50 A.
void SaneAdvance(ByteReader& in) {
  double inputs[14] = {0, 0, 0, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};
  inputs[0] = static_cast<double>(static_cast<int>(in.Byte() % 101U) - 50);
  double outputs[13];
  const int repeat = 1 + in.Byte() % 100;
  for (int r = 0; r < repeat; ++r) CallAdvance(inputs, 14, outputs, 13, true);
}

std::vector<char> ResultBytes() {
  std::ifstream f(kResultFile, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Initialize() {
  if (gt_sim_initialize() == 0) {
    track = RunTrack{};
    track.initialized = true;
  }
}

// A clean terminate writes the last min(N, 1000) step times, newest last.
void Terminate() {
  using namespace kivra::internal;
  if (!RunIsClean()) return;
  const bool hadRun = currentModel != nullptr && track.initialized;
  const int64_t steps = track.steps;
  std::remove(kResultFile);
  const int32_t status = gt_sim_terminate();
  Require(status == 0, "a clean terminate returns 0");
  if (!hadRun) return;
  track.initialized = false;  // later terminates write nothing more
  const std::vector<char> bytes = ResultBytes();
  if (steps == 0) {
    Require(bytes.empty(), "a run without steps leaves no result file");
    return;
  }
  const int64_t rows = steps < 1000 ? steps : 1000;
  Require(bytes.size() == static_cast<size_t>(192 + 8 * rows), "result file of 192 + 8 rows bytes");
  double last;
  std::memcpy(&last, bytes.data() + bytes.size() - 8, sizeof last);
  Require(last == static_cast<double>(steps - 1) * 0.001, "the last logged time is the last step's");
}

// A run ending with a pending error: terminate writes the file, prints the
// line and ends the process. Done in a child, which reports through its
// exit status whether exit() was reached.
void TerminateWithPendingError(ByteReader& in) {
  using namespace kivra::internal;
  if (currentModel == nullptr || !RunIsClean()) return;
  const uint8_t kind = in.Byte() % 3U;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    static const int kExitReached = 42;
    std::atexit([] { _exit(kExitReached); });
    if (kind == 0) currentModel->errorStatus = "fuzz";
    if (kind == 1) runStatus.inStep = runStatus.stranded = 1;  // a step left unfinished
    if (kind == 2) runStatus.loggingError = "fuzz logging error";
    const int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 2);
    gt_sim_terminate();
    _exit(0);
  }
  int wstatus = 0;
  Require(child > 0, "fork");
  // libFuzzer's timer signal interrupts the wait.
  pid_t waited;
  do {
    waited = waitpid(child, &wstatus, 0);
  } while (waited < 0 && errno == EINTR);
  Require(waited == child, "wait for the child");
  Require(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 42,
          "terminate with a pending error ends the process");
}

}  // namespace

namespace {
std::string workDir;
pid_t fuzzerPid = 0;
void RemoveWorkDir() {
  if (getpid() != fuzzerPid) return;
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(workDir, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // terminate writes its result file into the working directory, a
  // temporary one removed when the fuzzer ends.
  workDir = (std::filesystem::temp_directory_path() / "kivra-fuzz-XXXXXX").string();
  if (mkdtemp(workDir.data()) == nullptr || chdir(workDir.c_str()) != 0) std::abort();
  fuzzerPid = getpid();
  std::atexit(RemoveWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  ResetLibrary();
  int advances = 0;
  for (int op = 0; op < 64 && !in.empty(); ++op) {
    switch (in.Byte() % 14U) {
      case 0:
        Initialize();
        break;
      case 1:
        Advance(in, 1);
        ++advances;
        break;
      case 2:
        Terminate();
        break;
      case 3: {
        int32_t n;
        gt_sim_getnuminputs(&n);
        gt_sim_getnumoutputs(&n);
        break;
      }
      case 4: {
        char a[8];
        char b[8];
        gt_sim_getinpnam(a, b);
        gt_sim_getoutnam(a, b);
        break;
      }
      case 5: {
        int32_t n;
        gt_sim_getnumparams(&n);
        break;
      }
      case 6: {
        char name[256];
        double value = 0.0;
        const uint32_t index = in.Word();
        gt_sim_getparamnamval(name, &value, &index);
        break;
      }
      case 7: {
        const std::string name = in.Name();
        const double value = in.Double();
        gt_sim_tuneparam(name.c_str(), &value, in.Byte() % 10U);
        break;
      }
      case 8: {
        const std::string name = in.Name();
        const int32_t index = static_cast<int32_t>(in.Word());
        const double value = in.Double();
        gt_sim_tunelookup(name.c_str(), &index, &value, in.Byte() % 10U);
        break;
      }
      case 9: {
        const int repeat = 1 + in.Byte() % 200;
        if (advances + repeat > 3000) break;
        Advance(in, repeat);
        advances += repeat;
        break;
      }
      case 10:
        CallAdvance(nullptr, in.Count(), nullptr, in.Count(), false);
        break;
      case 11:
        if (advances < 3000) {
          SaneAdvance(in);
          advances += 100;
        }
        break;
      case 12:
        TerminateWithPendingError(in);
        break;
      default:
        if (RunIsClean()) {
          Initialize();
          Terminate();
        }
        break;
    }
  }
  return 0;
}
