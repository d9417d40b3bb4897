// Saved state: a self-checking byte blob of a whole run.
//
// Layout (little-endian, as the machine's own doubles):
//   header   "KIVRAST1" magic, u32 format version, u32 library version,
//            u64 payload bytes, u64 FNV-1a hash of the payload
//   payload  run record (with a hash of the parameter set), model clocks,
//            signals, states, work memory, exchange inputs and outputs,
//            then every log variable's rows (rows not yet written are zeros)
// The bytes depend only on the run: padding and unwritten log rows are saved
// as zeros, never as they lie in memory. Restoring checks magic, version,
// length and hash, then every field and the log shapes of a fresh run with
// this instance's options; only then does it touch the instance.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/api_instance.h"
#include "logging/log_info.h"
#include "logging/log_memory.h"
#include "logging/log_types.h"
#include "logging/logging.h"
#include "model/battery_parameters.h"
#include "support/fnv1a.h"

namespace kivra::internal::api {
namespace {

constexpr char kMagic[8] = {'K', 'I', 'V', 'R', 'A', 'S', 'T', '1'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderBytes = 8 + 4 + 4 + 8 + 8;

using support::Fnv1a;

// Every number of a parameter set, so that a state is restored only into an
// instance of the same cell.
class ParameterHash {
 public:
  void Values(const double* v, size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(v);
    for (size_t i = 0; i < n * sizeof(double); ++i) Byte(b[i]);
  }
  void Axis(const Breakpoints& bp) { Values(bp.values, Size(bp)); }
  static size_t Size(const Breakpoints& bp) { return static_cast<size_t>(bp.maxIndex) + 1; }
  void Byte(unsigned char c) { h_ = support::Fnv1aStep(h_, c); }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = support::kFnv1aOffset;
};

uint64_t Fingerprint(const BatteryParameters& p) {
  ParameterHash h;
  const size_t ocv = ParameterHash::Size(p.ocv.temp_C) * ParameterHash::Size(p.ocv.soc);
  h.Axis(p.ocv.temp_C);
  h.Axis(p.ocv.soc);
  h.Values(p.ocv.discharge_V, ocv);
  h.Values(p.ocv.charge_V, ocv);
  const ImpedanceTables& z = p.impedance;
  const size_t imp = ParameterHash::Size(z.current_A) * ParameterHash::Size(z.soc) *
                     ParameterHash::Size(z.temp_C);
  h.Axis(z.current_A);
  h.Axis(z.soc);
  h.Axis(z.temp_C);
  for (const ImpedanceGrid* g : {&z.rs_dis_ohm, &z.rs_chg_ohm, &z.rlt_dis_ohm, &z.rlt_chg_ohm,
                                 &z.clt_dis_F, &z.clt_chg_F, &z.rst_dis_ohm, &z.rst_chg_ohm,
                                 &z.cst_dis_F, &z.cst_chg_F}) {
    h.Values(g->values, imp);
  }
  h.Axis(p.efficiency.temp_C);
  h.Axis(p.efficiency.soc);
  h.Values(p.efficiency.charge,
           ParameterHash::Size(p.efficiency.temp_C) * ParameterHash::Size(p.efficiency.soc));
  const size_t plim = ParameterHash::Size(p.powerLimit.temp_C) * ParameterHash::Size(p.powerLimit.soc);
  h.Axis(p.powerLimit.temp_C);
  h.Axis(p.powerLimit.soc);
  h.Values(p.powerLimit.discharge_W, plim);
  h.Values(p.powerLimit.charge_W, plim);
  const PowerFactors& f = p.powerFactor;
  h.Axis(f.temp_C);
  h.Values(f.temp_discharge, ParameterHash::Size(f.temp_C));
  h.Values(f.temp_charge, ParameterHash::Size(f.temp_C));
  for (const FactorCurve* c : {&f.soc_discharge, &f.soc_charge}) {
    h.Axis(c->x);
    h.Values(c->factor, ParameterHash::Size(c->x));
  }
  h.Byte(p.chargeLimitFollowsCapacity ? 1 : 0);
  h.Values(&p.chargeLimit_As, 1);
  h.Values(&p.thermalMassFloor_JK, 1);
  h.Values(&p.heatLagTimeConstant_s, 1);
  return h.value();
}

class Writer {
 public:
  void Bytes(const void* p, size_t n) {
    if (n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, p, n);
  }
  void Zeros(size_t n) { out.resize(out.size() + n, 0); }
  template <typename T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
  std::vector<unsigned char> out;
};

class Reader {
 public:
  Reader(const unsigned char* p, size_t n) : p_(p), left_(n) {}
  bool Bytes(void* dst, size_t n) {
    if (n > left_) return false;
    std::memcpy(dst, p_, n);
    p_ += n;
    left_ -= n;
    return true;
  }
  template <typename T>
  bool Value(T& v) {
    return Bytes(&v, sizeof v);
  }
  size_t left() const { return left_; }

 private:
  const unsigned char* p_;
  size_t left_;
};

// The work area in the struct's own layout, its padding bytes as zeros.
class WorkImage {
 public:
  explicit WorkImage(const BatteryWork& w) {
    Put(offsetof(BatteryWork, volts_memory), w.volts_memory);
    Put(offsetof(BatteryWork, idx_ktemp_dis), w.idx_ktemp_dis);
    Put(offsetof(BatteryWork, idx_ksoc_dis), w.idx_ksoc_dis);
    Put(offsetof(BatteryWork, idx_ktemp_chg), w.idx_ktemp_chg);
    Put(offsetof(BatteryWork, idx_ksoc_chg), w.idx_ksoc_chg);
    Put(offsetof(BatteryWork, temp_ic_pending), w.temp_ic_pending);
    Put(offsetof(BatteryWork, charge_ic_pending), w.charge_ic_pending);
    const size_t h = offsetof(BatteryWork, hints);
    const BatteryLookupHints& k = w.hints;
    Put(h + offsetof(BatteryLookupHints, plimTemp), k.plimTemp);
    Put(h + offsetof(BatteryLookupHints, plimSoc), k.plimSoc);
    Put(h + offsetof(BatteryLookupHints, effTemp), k.effTemp);
    Put(h + offsetof(BatteryLookupHints, effSoc), k.effSoc);
    Put(h + offsetof(BatteryLookupHints, ocvTemp), k.ocvTemp);
    Put(h + offsetof(BatteryLookupHints, ocvSoc), k.ocvSoc);
    Put(h + offsetof(BatteryLookupHints, impSoc), k.impSoc);
    Put(h + offsetof(BatteryLookupHints, impTemp), k.impTemp);
    // The branch-current cache is never restored (see Apply): saved as invalid.
    Put(h + offsetof(BatteryLookupHints, branchValid), false);
    Put(h + offsetof(BatteryLookupHints, currentBits), k.currentBits);
    Put(h + offsetof(BatteryLookupHints, nParallelBits), k.nParallelBits);
    Put(h + offsetof(BatteryLookupHints, branch_A), k.branch_A);
    Point(h + offsetof(BatteryLookupHints, discharge), k.discharge);
    Point(h + offsetof(BatteryLookupHints, charge), k.charge);
    Put(offsetof(BatteryWork, reserved), w.reserved);
  }
  const unsigned char* data() const { return bytes_; }
  static constexpr size_t size() { return sizeof(BatteryWork); }

 private:
  template <typename T>
  void Put(size_t at, const T& v) {
    std::memcpy(bytes_ + at, &v, sizeof v);
  }
  void Point(size_t at, const ImpedancePoint& p) {
    Put(at + offsetof(ImpedancePoint, currentIndex), p.currentIndex);
    Put(at + offsetof(ImpedancePoint, currentFraction), p.currentFraction);
    Put(at + offsetof(ImpedancePoint, socIndex), p.socIndex);
    Put(at + offsetof(ImpedancePoint, socFraction), p.socFraction);
  }
  unsigned char bytes_[sizeof(BatteryWork)] = {};
};

// The log variables of a run; this configuration logs matrices only.
std::vector<LogVar*> LogVars(const Instance& engine) {
  std::vector<LogVar*> vars;
  const LogVarSet* set = engine.logInfo.logVarSet;
  if (set == nullptr) return vars;
  for (LogVar* v = set->logVarList; v != nullptr; v = v->next) vars.push_back(v);
  return vars;
}

size_t RowBytes(const LogVar& v) { return static_cast<size_t>(v.nCols) * v.elementSize; }

// Rows holding logged values: all of a wrapped circular buffer, else those
// before the next row to write.
size_t WrittenRows(const LogVar& v) {
  return static_cast<size_t>(v.wrapped != 0 ? v.nRows : v.rowIdx);
}

struct LogShape {
  int32_t nRows;
  int32_t nCols;
  uint64_t elementSize;
  bool growable;  // a plain buffer that grows past nRows as rows are logged
};

// Blocks of the logging engine's allocator, released unless taken.
struct LogBlocks {
  explicit LogBlocks(size_t n) : blocks(n, nullptr) {}
  LogBlocks(const LogBlocks&) = delete;
  LogBlocks& operator=(const LogBlocks&) = delete;
  ~LogBlocks() {
    for (void* b : blocks) LogFree(b);
  }
  std::vector<void*> blocks;
};

// The log shapes of a fresh run with the instance's cell and log options,
// taken from a scratch instance so that the instance itself is untouched.
bool FreshLogShapes(const kivra_instance& instance, std::vector<LogShape>& shapes,
                    std::string& why) {
  struct Scratch {
    kivra_instance run;
    ~Scratch() {
      LoggingDiscard(&run.engine.logInfo);
      run.params = nullptr;  // borrowed
    }
  };
  auto owned = std::make_unique<Scratch>();
  kivra_instance* scratch = &owned->run;
  scratch->logMaxRows = instance.logMaxRows;
  scratch->logDecimation = instance.logDecimation;
  scratch->params = instance.params;
  const kivra_status started = StartRun(scratch, false);
  if (started == KIVRA_OK) {
    for (const LogVar* v : LogVars(scratch->engine)) {
      const bool growable = v->okayToRealloc != 0 && v->im == nullptr && v->valueDims == nullptr;
      shapes.push_back({v->nRows, v->nCols, v->elementSize, growable});
    }
  } else {
    why = scratch->error;
  }
  return started == KIVRA_OK;
}

// Everything a continued run depends on. Pointers are not saved: they are
// rebuilt by registration in the instance that restores.
std::vector<unsigned char> Payload(const kivra_instance& instance) {
  const Instance& engine = instance.engine;
  const SimModel& m = engine.model;
  Writer w;
  w.Value(static_cast<uint32_t>(instance.phase));
  w.Value(instance.steps);
  w.Value(instance.logMaxRows);
  w.Value(instance.logDecimation);
  w.Value(Fingerprint(*m.params));
  w.Value(m.tick0);
  w.Value(m.tick0High);
  w.Value(m.tick1);
  w.Value(m.tick1High);
  w.Value(m.taskTimes);
  w.Value(m.solver.stopTime);
  w.Value(m.majorStep);
  w.Value(m.firstInit);
  w.Value(engine.signals);
  w.Value(engine.states);
  const WorkImage work(engine.work);
  w.Bytes(work.data(), work.size());
  w.Bytes(engine.exchange.inputs, KIVRA_INPUT_COUNT * sizeof(double));
  w.Bytes(engine.exchange.outputs, KIVRA_OUTPUT_COUNT * sizeof(double));
  const std::vector<LogVar*> vars = LogVars(engine);
  w.Value(static_cast<uint32_t>(vars.size()));
  for (const LogVar* v : vars) {
    w.Value(v->nRows);
    w.Value(v->nCols);
    w.Value(v->elementSize);
    w.Value(v->rowIdx);
    w.Value(v->wrapped);
    w.Value(v->nDataPoints);
    w.Value(v->numSkipped);
    const size_t written = WrittenRows(*v) * RowBytes(*v);
    const size_t all = static_cast<size_t>(v->nRows) * RowBytes(*v);
    w.Bytes(v->re, written);
    w.Zeros(all - written);
  }
  return w.out;
}

kivra_status Refuse(kivra_instance* instance, const std::string& why) {
  return Fail(instance, KIVRA_ERROR_BLOB, "saved state refused: " + why);
}

template <typename T>
bool Read(Reader& r, T& v) {
  return r.Value(v);
}

kivra_status Apply(kivra_instance* instance, Reader& r) {
  Instance& engine = instance->engine;
  SimModel& m = engine.model;
  uint32_t phase = 0;
  uint64_t steps = 0;
  int32_t maxRows = 0;
  int32_t decimation = 0;
  uint64_t fingerprint = 0;
  if (!Read(r, phase) || !Read(r, steps) || !Read(r, maxRows) || !Read(r, decimation) ||
      !Read(r, fingerprint)) {
    return Refuse(instance, "the run record is incomplete");
  }
  if (fingerprint != Fingerprint(*m.params)) {
    return Refuse(instance, "it was saved with another parameter set");
  }
  if (phase > 1) return Refuse(instance, "unknown run phase");
  if (maxRows != instance->logMaxRows || decimation != instance->logDecimation) {
    return Refuse(instance, "it was saved with log_max_rows " + std::to_string(maxRows) +
                                " and log_decimation " + std::to_string(decimation) +
                                ", this instance has " + std::to_string(instance->logMaxRows) +
                                " and " + std::to_string(instance->logDecimation));
  }
  // Read into a scratch copy first: the instance changes only when the whole
  // blob has been read.
  SimModel clocks = m;
  BatterySignals signals;
  BatteryStates states;
  BatteryWork work;
  double inputs[KIVRA_INPUT_COUNT];
  double outputs[KIVRA_OUTPUT_COUNT];
  if (!Read(r, clocks.tick0) || !Read(r, clocks.tick0High) || !Read(r, clocks.tick1) ||
      !Read(r, clocks.tick1High) || !Read(r, clocks.taskTimes) || !Read(r, clocks.solver.stopTime) ||
      !Read(r, clocks.majorStep) || !Read(r, clocks.firstInit) || !Read(r, signals) ||
      !Read(r, states) || !Read(r, work) || !Read(r, inputs) || !Read(r, outputs)) {
    return Refuse(instance, "the model record is incomplete");
  }
  uint32_t varCount = 0;
  if (!Read(r, varCount)) return Refuse(instance, "the log record is incomplete");
  struct SavedVar {
    int32_t nRows = 0;
    int32_t nCols = 0;
    uint64_t elementSize = 0;
    int32_t rowIdx = 0;
    int32_t wrapped = 0;
    int32_t nDataPoints = 0;
    int32_t numSkipped = 0;
    std::vector<unsigned char> data;
  };
  std::vector<SavedVar> saved;
  for (uint32_t k = 0; k < varCount; ++k) {
    SavedVar v;
    if (!Read(r, v.nRows) || !Read(r, v.nCols) || !Read(r, v.elementSize) || !Read(r, v.rowIdx) ||
        !Read(r, v.wrapped) || !Read(r, v.nDataPoints) || !Read(r, v.numSkipped)) {
      return Refuse(instance, "a log variable is incomplete");
    }
    // numSkipped is -1 until the first row is logged.
    if (v.nRows < 0 || v.nCols < 0 || v.rowIdx < 0 || v.rowIdx > v.nRows || v.nDataPoints < 0 ||
        v.wrapped < 0 || v.numSkipped < -1 || v.numSkipped >= decimation || v.elementSize > 16) {
      return Refuse(instance, "a log variable is inconsistent");
    }
    const uint64_t bytes = static_cast<uint64_t>(v.nRows) * static_cast<uint64_t>(v.nCols) * v.elementSize;
    if (bytes > r.left()) return Refuse(instance, "a log variable is incomplete");
    v.data.resize(static_cast<size_t>(bytes));
    r.Bytes(v.data.data(), v.data.size());
    saved.push_back(std::move(v));
  }
  if (r.left() != 0) return Refuse(instance, "it has bytes after its end");
  // A state saved by an unchecked instance may hold inputs this one refuses.
  if (CheckInputs(instance, inputs) != KIVRA_OK) {
    return Fail(instance, KIVRA_ERROR_RANGE, "saved state refused: its input " + instance->error);
  }

  // A finished run keeps no log; a running one has the log of a fresh run.
  const bool finished = phase == static_cast<uint32_t>(kivra_instance::Phase::kFinished);
  std::vector<LogShape> shapes;
  if (finished) {
    if (!saved.empty()) return Refuse(instance, "a finished run with a log");
  } else {
    std::string why;
    if (!FreshLogShapes(*instance, shapes, why)) {
      return Fail(instance, KIVRA_ERROR_MEMORY, "saved state not restored: " + why);
    }
    bool shapesMatch = shapes.size() == saved.size();
    for (size_t k = 0; shapesMatch && k < shapes.size(); ++k) {
      const bool rowsMatch = shapes[k].nRows == saved[k].nRows ||
                             (shapes[k].growable && saved[k].nRows > shapes[k].nRows);
      shapesMatch = rowsMatch && shapes[k].nCols == saved[k].nCols &&
                    shapes[k].elementSize == saved[k].elementSize;
    }
    if (!shapesMatch) return Refuse(instance, "its log holds variables of other shapes");
  }
  // A log that had grown past a fresh run's buffer gets its buffer now, while
  // running out of memory still changes nothing.
  LogBlocks grown(saved.size());
  if (!finished) {
    for (size_t k = 0; k < saved.size(); ++k) {
      if (saved[k].nRows == shapes[k].nRows) continue;
      grown.blocks[k] = LogMalloc(saved[k].data.size());
      if (grown.blocks[k] == nullptr) {
        return Fail(instance, KIVRA_ERROR_MEMORY, "no memory to restore the state's log");
      }
    }
  }

  // Everything is checked: from here on the instance takes the saved run.
  const kivra_status started = StartRun(instance, false);
  if (started != KIVRA_OK) return started;
  const std::vector<LogVar*> vars = LogVars(engine);
  if (!finished && vars.size() != saved.size()) {
    return Fail(instance, KIVRA_ERROR_MODEL, "saved state not restored: the fresh run has another log");
  }
  for (size_t k = 0; k < saved.size(); ++k) {
    if (grown.blocks[k] == nullptr) continue;
    LogFree(vars[k]->re);
    vars[k]->re = std::exchange(grown.blocks[k], nullptr);
    vars[k]->nRows = saved[k].nRows;
  }
  for (size_t k = 0; k < saved.size(); ++k) {
    LogVar* v = vars[k];
    std::memcpy(v->re, saved[k].data.data(), saved[k].data.size());
    v->rowIdx = saved[k].rowIdx;
    v->wrapped = saved[k].wrapped;
    v->nDataPoints = saved[k].nDataPoints;
    v->numSkipped = saved[k].numSkipped;
  }

  m.tick0 = clocks.tick0;
  m.tick0High = clocks.tick0High;
  m.tick1 = clocks.tick1;
  m.tick1High = clocks.tick1High;
  std::memcpy(m.taskTimes, clocks.taskTimes, sizeof m.taskTimes);
  m.solver.stopTime = clocks.solver.stopTime;
  m.majorStep = clocks.majorStep;
  m.firstInit = clocks.firstInit;
  engine.signals = signals;
  engine.states = states;
  std::memcpy(&engine.work, &work, sizeof work);
  // The saved branch-current lookup holds table positions of the set it was
  // made with; this instance's set may be smaller. It is a cache only.
  engine.work.hints.branchValid = false;
  std::memcpy(engine.exchange.inputs, inputs, sizeof inputs);
  std::memcpy(engine.exchange.outputs, outputs, sizeof outputs);
  instance->steps = steps;
  if (finished) {
    LoggingDiscard(&engine.logInfo);
    instance->phase = kivra_instance::Phase::kFinished;
  }
  return Succeed(instance);
}

}  // namespace

uint64_t ParameterFingerprint(const BatteryParameters& p) { return Fingerprint(p); }

}  // namespace kivra::internal::api

using namespace kivra::internal;
using namespace kivra::internal::api;

namespace {

bool Saveable(kivra_instance* instance) {
  return instance->engine.model.errorStatus == nullptr &&
         instance->engine.status.loggingError == nullptr &&
         instance->engine.status.inStep.load() == 0;
}

std::vector<unsigned char> Blob(const kivra_instance& instance) {
  const std::vector<unsigned char> payload = Payload(instance);
  Writer w;
  w.Bytes(kMagic, sizeof kMagic);
  w.Value(kFormatVersion);
  w.Value(static_cast<uint32_t>(KIVRA_VERSION_NUMBER));
  w.Value(static_cast<uint64_t>(payload.size()));
  w.Value(Fnv1a(payload.data(), payload.size()));
  w.Bytes(payload.data(), payload.size());
  return w.out;
}

}  // namespace

extern "C" {

KIVRA_API kivra_status kivra_state_size(const kivra_instance* instance, size_t* size) {
  if (instance == nullptr || size == nullptr) return KIVRA_ERROR_ARGUMENT;
  try {
    *size = Blob(*instance).size();
  } catch (const std::bad_alloc&) {
    return KIVRA_ERROR_MEMORY;
  }
  return KIVRA_OK;
}

KIVRA_API kivra_status kivra_save_state(const kivra_instance* instance, void* buffer,
                                        size_t capacity, size_t* written) {
  if (written != nullptr) *written = 0;
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  auto* self = const_cast<kivra_instance*>(instance);  // only the message changes
  if (buffer == nullptr) return Fail(self, KIVRA_ERROR_ARGUMENT, "buffer is null");
  if (!Saveable(self)) {
    return Fail(self, KIVRA_ERROR_STATE, "a run with a failed or unfinished step cannot be saved");
  }
  std::vector<unsigned char> blob;
  try {
    blob = Blob(*instance);
  } catch (const std::bad_alloc&) {
    return Fail(self, KIVRA_ERROR_MEMORY, "no memory for the saved state");
  }
  if (capacity < blob.size()) {
    return Fail(self, KIVRA_ERROR_ARGUMENT,
                "the buffer holds " + std::to_string(capacity) + " bytes, the state needs " +
                    std::to_string(blob.size()));
  }
  std::memcpy(buffer, blob.data(), blob.size());
  if (written != nullptr) *written = blob.size();
  return Succeed(self);
}

KIVRA_API kivra_status kivra_restore_state(kivra_instance* instance, const void* blob,
                                           size_t size) {
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  if (blob == nullptr && size != 0) return Fail(instance, KIVRA_ERROR_ARGUMENT, "blob is null");
  const auto* bytes = static_cast<const unsigned char*>(blob);
  Reader header(bytes, size);
  char magic[sizeof kMagic];
  uint32_t format = 0;
  uint32_t library = 0;
  uint64_t payloadBytes = 0;
  uint64_t hash = 0;
  if (!header.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    return Refuse(instance, "it is not a saved state of this library");
  }
  if (!header.Value(format) || !header.Value(library) || !header.Value(payloadBytes) ||
      !header.Value(hash)) {
    return Refuse(instance, "its header is truncated");
  }
  if (format != kFormatVersion) {
    return Refuse(instance, "it has format version " + std::to_string(format) + ", this library reads " +
                                std::to_string(kFormatVersion));
  }
  if (payloadBytes != size - kHeaderBytes) {
    return Refuse(instance, "it is " + std::to_string(size) + " bytes long, its header says " +
                                std::to_string(payloadBytes + kHeaderBytes));
  }
  const unsigned char* payload = bytes + kHeaderBytes;
  if (Fnv1a(payload, static_cast<size_t>(payloadBytes)) != hash) {
    return Refuse(instance, "its content does not match its checksum (damaged)");
  }
  Reader r(payload, static_cast<size_t>(payloadBytes));
  kivra_status status;
  try {
    status = Apply(instance, r);
  } catch (const std::bad_alloc&) {
    return Fail(instance, KIVRA_ERROR_MEMORY, "no memory to restore the state");
  }
  return status;
}

}  // extern "C"
