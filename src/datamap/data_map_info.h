// The model data map record held inside the model record.
#pragma once

#include <cstdint>

namespace kivra {

struct SimModel;
struct ModelDataMap;
struct DataMapInfo;

struct InstanceMap {
  const char* path;
  const char* fullPath;
  void* const* dataAddresses;
  DataMapInfo* const* childMaps;
  uint32_t childMapCount;
  void* reservedRef1;
  void* const* reservedRef2;
};

struct DataMapInfo {
  uint8_t version;
  const ModelDataMap* staticMap;
  InstanceMap instanceMap;
};

// Fills the model's DataMapInfo; run by registration.
void InitDataMap(SimModel& model);

}  // namespace kivra
