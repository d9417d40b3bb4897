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

// A tuning call is counted while it runs, and sees the model only while
// neither initialize nor terminate holds the run (they refuse to start while
// a tuning call is counted). Null before a successful initialization, or
// while the run is claimed. (No guard object: the module carries no
// unwinding code.)
SimModel* EnterTuning() {
  tuningCalls.fetch_add(1);
  return DefaultInstance().status.inStep.load() >= 0 ? CurrentModel() : nullptr;
}

int32_t LeaveTuning(int32_t result) {
  tuningCalls.fetch_sub(1);
  return result;
}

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

int32_t GetNumParams(const SimModel* model, int32_t* count) {
  const ModelDataMap* map = model != nullptr ? model->dataMapInfo.staticMap : nullptr;
  if (count != nullptr) *count = map != nullptr ? static_cast<int32_t>(map->modelParamCount) : 0;
  return 0;
}

int32_t GetParamNamVal(const SimModel* model, char* name, double* value, const uint32_t* index) {
  const ModelDataMap* map = ParamMap(model);
  if (map == nullptr || index == nullptr) return kNoParameters;
  if (*index >= map->modelParamCount) return kNoSuchParameter;
  const ModelParamEntry& entry = map->modelParamTable[*index];
  if (name != nullptr && entry.paramName != nullptr) {
    std::memcpy(name, entry.paramName, std::strlen(entry.paramName));
  }
  const void* storage = ParamStorage(model, entry);
  if (storage == nullptr) return kNoStorage;
  if (value != nullptr) ReadParamElement(ParamDataId(*map, entry), storage, 0, value);
  return kTuneDone;
}

int32_t TuneParam(const SimModel* model, const char* name, const double* value, size_t length) {
  const ModelDataMap* map = ParamMap(model);
  if (map == nullptr || name == nullptr || value == nullptr) return kNoParameters;
  std::printf(" INFO Tuning parameter: %s...", name);
  const ModelParamEntry* entry = FindModelParam(*map, name, length);
  if (entry == nullptr) {
    std::printf(" \n");
    return kNoSuchParameter;
  }
  void* storage = ParamStorage(model, *entry);
  if (storage == nullptr) return kNoStorage;
  WriteParamElement(ParamDataId(*map, *entry), storage, 0, *value);
  std::printf(" done.\n");
  return kTuneDone;
}

int32_t TuneLookup(const SimModel* model, const char* name, const int32_t* index,
                   const double* value, size_t length) {
  const ModelDataMap* map = ParamMap(model);
  if (map == nullptr || name == nullptr || index == nullptr || value == nullptr) {
    return kNoParameters;
  }
  const ModelParamEntry* entry = FindModelParam(*map, name, length);
  if (entry == nullptr) return kNoSuchParameter;
  void* storage = ParamStorage(model, *entry);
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

}  // namespace
}  // namespace kivra::internal
using namespace kivra::internal;

extern "C" {

KIVRA_EXPORT int32_t gt_sim_getnumparams(int32_t* count) {
  return LeaveTuning(GetNumParams(EnterTuning(), count));
}

KIVRA_EXPORT int32_t gt_sim_getparamnamval(char* name, double* value, const uint32_t* index) {
  return LeaveTuning(GetParamNamVal(EnterTuning(), name, value, index));
}

KIVRA_EXPORT int32_t gt_sim_tuneparam(const char* name, const double* value, size_t length) {
  return LeaveTuning(TuneParam(EnterTuning(), name, value, length));
}

KIVRA_EXPORT int32_t gt_sim_tunelookup(const char* name, const int32_t* index, const double* value,
                                       size_t length) {
  return LeaveTuning(TuneLookup(EnterTuning(), name, index, value, length));
}

}  // extern "C"
