// Fuzzes the exported entry points: the input bytes decode into a sequence of
// calls in any order, with counts backed by arrays of exactly that size and
// doubles of every class in every slot.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "interface/kivra_battery.h"
#include "interface/run_status.h"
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
  using namespace kivra;
  return runStatus.loggingError == nullptr && runStatus.inStep == 0 &&
         (currentModel == nullptr || currentModel->errorStatus == nullptr);
}

void Advance(ByteReader& in, int repeat) {
  const int32_t nIn = in.Count();
  const int32_t nOut = in.Count();
  std::vector<double> inputs(static_cast<size_t>(nIn > 0 ? nIn : 0));
  for (double& v : inputs) v = in.Double();
  std::vector<double> outputs(static_cast<size_t>(nOut > 0 ? nOut : 0));
  double step = 0.0;
  for (int r = 0; r < repeat; ++r) {
    gt_sim_advance(inputs.empty() ? nullptr : inputs.data(), nIn,
                   outputs.empty() ? nullptr : outputs.data(), nOut, &step);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // terminate writes its result file into the working directory.
  std::string dir = (std::filesystem::temp_directory_path() / "kivra-fuzz-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  // Half the inputs start as a freshly loaded library would.
  if (in.Byte() & 1U) kivra::currentModel = nullptr;
  int advances = 0;
  for (int op = 0; op < 64 && !in.empty(); ++op) {
    switch (in.Byte() % 12U) {
      case 0:
        gt_sim_initialize();
        break;
      case 1:
        Advance(in, 1);
        ++advances;
        break;
      case 2:
        if (RunIsClean()) gt_sim_terminate();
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
        gt_sim_advance(nullptr, in.Count(), nullptr, in.Count(), nullptr);
        break;
      default:
        if (RunIsClean()) {
          gt_sim_initialize();
          gt_sim_terminate();
        }
        break;
    }
  }
  return 0;
}
