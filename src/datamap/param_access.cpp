/*
 * Finds a model parameter in a data map and moves single elements between its storage and double.
 * A caller looks up the entry by name, takes its type number and element count from the map, then
 * passes that type number with the storage address to the read or write function. Those two do no
 * bounds check, so the element must be below the count. No state is kept between calls.
 */
#include "datamap/param_access.h"

#include <cmath>
#include <cstring>

namespace kivra::internal {

const ModelParamEntry* FindModelParam(const ModelDataMap& map, const char* name, size_t length) {
  if (map.modelParamTable == nullptr) return nullptr;
  for (uint32_t i = 0; i < map.modelParamCount; ++i) {
    const ModelParamEntry& entry = map.modelParamTable[i];
    const char* paramName = entry.paramName != nullptr ? entry.paramName : "";
    // Table order decides between several matches: "gain" with length 4 also accepts "gain2".
    // Length 5 takes in the terminator and so demands the whole name.
    if (std::strncmp(name, paramName, length) == 0) return &entry;
  }
  return nullptr;
}

uint8_t ParamDataId(const ModelDataMap& map, const ModelParamEntry& entry) {
  // 0xFF is no MapDataId, so the read and write functions refuse it.
  if (map.dataTypeMap == nullptr) return 0xFF;
  return map.dataTypeMap[entry.dataTypeIndex].slDataId;
}

uint64_t ParamElementCount(const ModelDataMap& map, const ModelParamEntry& entry) {
  if (map.dimMap == nullptr || map.dimArray == nullptr) return 1;
  const DimensionEntry& dims = map.dimMap[entry.dimMapIndex];
  uint64_t count = 1;
  for (uint32_t d = 0; d < dims.numDims; ++d) {
    const uint64_t size = map.dimArray[dims.firstDimSlot + d];
    // Sizes are 32-bit; saturate rather than wrap should a product exceed 64 bits.
    if (size != 0 && count > UINT64_MAX / size) return UINT64_MAX;
    count *= size;
  }
  return count;
}

int32_t DoubleToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return INT32_MAX;
  // Casting a double outside the int32 range is undefined, hence the limits. This one lies a whole
  // unit lower because -2147483648.9 still truncates to INT32_MIN.
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool ReadParamElement(uint8_t dataId, const void* storage, size_t element, double* value) {
  switch (dataId) {
    case kMapDouble:
      *value = static_cast<const double*>(storage)[element];
      return true;
    case kMapSingle:
      *value = static_cast<double>(static_cast<const float*>(storage)[element]);
      return true;
    case kMapInt32:
      *value = static_cast<double>(static_cast<const int32_t*>(storage)[element]);
      return true;
    default:
      return false;
  }
}

bool WriteParamElement(uint8_t dataId, void* storage, size_t element, double value) {
  switch (dataId) {
    case kMapDouble:
      static_cast<double*>(storage)[element] = value;
      return true;
    case kMapSingle:
      static_cast<float*>(storage)[element] = static_cast<float>(value);
      return true;
    case kMapInt32:
      static_cast<int32_t*>(storage)[element] = DoubleToInt32(value);
      return true;
    default:
      return false;
  }
}

}  // namespace kivra::internal
