// Access to the model parameters that a data map describes: lookup by name,
// element counts, and reading or writing an element in the parameter's type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datamap/data_map_info.h"

namespace kivra::internal {

// First of the map's model parameters whose name agrees with `name` in at most
// `length` characters (a bounded string compare); null when none does.
const ModelParamEntry* FindModelParam(const ModelDataMap& map, const char* name, size_t length);

// The parameter's element type, or 0xFF when the map gives none.
uint8_t ParamDataId(const ModelDataMap& map, const ModelParamEntry& entry);

// Number of elements of the parameter, from its dimension entry; 1 when the map
// has no dimension information.
uint64_t ParamElementCount(const ModelDataMap& map, const ModelParamEntry& entry);

// Truncation toward zero, saturated to the int32 range; NaN gives 0.
int32_t DoubleToInt32(double value);

// Reads element `element` of storage of type `dataId` into `value`; leaves it
// unchanged and returns false for a type that is not handled.
bool ReadParamElement(uint8_t dataId, const void* storage, size_t element, double* value);

// Writes `value`, converted to type `dataId`, into element `element`; writes
// nothing and returns false for a type that is not handled.
bool WriteParamElement(uint8_t dataId, void* storage, size_t element, double value);

}  // namespace kivra::internal