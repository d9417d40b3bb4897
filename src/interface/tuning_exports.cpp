// Parameter-tuning exports: count, read and set the model's tunable parameters
// through the model-parameter table of the current model's data map.
#include <cstdio>
#include <cstring>

#include "datamap/data_map_info.h"
#include "datamap/param_access.h"
#include "interface/kivra_battery.h"
#include "interface/exports_run.h"
#include "runtime/instance.h"
#include "runtime/run_status.h"
#include "runtime/sim_model.h"

namespace kivra::internal {
namespace {

enum TuneResult : int32_t {
  kTuneDone = 0,
  kNoParameters = 1,
  kNoStorage = 2,
  kNoSuchParameter = 3,
};

// One tuning call, counted while it runs. It sees the model only while
// neither initialize nor terminate holds the run (they refuse to start while
// a tuning call is counted).
class TuningCall {
 public:
  TuningCall() {
    tuningCalls.fetch_add(1);
    if (DefaultInstance().status.inStep.load() >= 0) model_ = CurrentModel();
  }
  ~TuningCall() { tuningCalls.fetch_sub(1); }
  TuningCall(const TuningCall&) = delete;
  TuningCall& operator=(const TuningCall&) = delete;

  // Null before a successful initialization, or while the run is claimed.
  SimModel* model() const { return model_; }

 private:
  SimModel* model_ = nullptr;
};

// The data map of the model when it has at least one parameter; null
// before a successful initialization and for a model without parameters.
const ModelDataMap* ParamMap(const SimModel* model) {
  if (model == nullptr) return nullptr;
  const ModelDataMap* map = model->dataMapInfo.staticMap;
  if (map == nullptr || map->modelParamCount == 0 || map->modelParamTable == nullptr) {
    return nullptr;
  }
  return map;
}

void* ParamStorage(const SimModel* model, const ModelParamEntry& entry) {
  void* const* addresses = model->dataMapInfo.instanceMap.dataAddresses;
  return addresses != nullptr ? addresses[entry.addressSlot] : nullptr;
}

}  // namespace
}  // namespace kivra::internal
using namespace kivra::internal;

extern "C" {

KIVRA_EXPORT int32_t gt_sim_getnumparams(int32_t* count) {
  const TuningCall call;
  const ModelDataMap* map = call.model() != nullptr ? call.model()->dataMapInfo.staticMap : nullptr;
  if (count != nullptr) *count = map != nullptr ? static_cast<int32_t>(map->modelParamCount) : 0;
  return 0;
}

KIVRA_EXPORT int32_t gt_sim_getparamnamval(char* name, double* value, const uint32_t* index) {
  const TuningCall call;
  const ModelDataMap* map = ParamMap(call.model());
  if (map == nullptr || index == nullptr) return kNoParameters;
  if (*index >= map->modelParamCount) return kNoSuchParameter;
  const ModelParamEntry& entry = map->modelParamTable[*index];
  if (name != nullptr && entry.paramName != nullptr) {
    std::memcpy(name, entry.paramName, std::strlen(entry.paramName));
  }
  const void* storage = ParamStorage(call.model(), entry);
  if (storage == nullptr) return kNoStorage;
  if (value != nullptr) ReadParamElement(ParamDataId(*map, entry), storage, 0, value);
  return kTuneDone;
}

KIVRA_EXPORT int32_t gt_sim_tuneparam(const char* name, const double* value, size_t length) {
  const TuningCall call;
  const ModelDataMap* map = ParamMap(call.model());
  if (map == nullptr || name == nullptr || value == nullptr) return kNoParameters;
  std::printf(" INFO Tuning parameter: %s...", name);
  const ModelParamEntry* entry = FindModelParam(*map, name, length);
  if (entry == nullptr) {
    std::printf(" \n");
    return kNoSuchParameter;
  }
  void* storage = ParamStorage(call.model(), *entry);
  if (storage == nullptr) return kNoStorage;
  WriteParamElement(ParamDataId(*map, *entry), storage, 0, *value);
  std::printf(" done.\n");
  return kTuneDone;
}

KIVRA_EXPORT int32_t gt_sim_tunelookup(const char* name, const int32_t* index, const double* value,
                                       size_t length) {
  const TuningCall call;
  const ModelDataMap* map = ParamMap(call.model());
  if (map == nullptr || name == nullptr || index == nullptr || value == nullptr) {
    return kNoParameters;
  }
  const ModelParamEntry* entry = FindModelParam(*map, name, length);
  if (entry == nullptr) return kNoSuchParameter;
  void* storage = ParamStorage(call.model(), *entry);
  if (storage == nullptr) return kNoStorage;
  const int32_t position = *index;
  if (position < 1 || static_cast<uint64_t>(position) > ParamElementCount(*map, *entry)) {
    return kNoSuchParameter;
  }
  // Elements are written in the parameter's own type, so a parameter narrower
  // than a double is never written past its end.
  WriteParamElement(ParamDataId(*map, *entry), storage, static_cast<size_t>(position - 1), *value);
  return kTuneDone;
}

}  // extern "C"
