// The model data map: a read-only description of the model's signals and
// tunable parameters (names, types, dimensions, sample times), plus the record
// inside the model record that reaches it and the storage it describes.
#pragma once

#include <cstdint>

namespace kivra::internal {

template <typename T>
struct BatterySignalsOf;
using BatterySignals = BatterySignalsOf<double>;
struct ModelDataMap;
struct DataMapInfo;

// Element type numbers used by DataTypeEntry::slDataId; the same numbering as
// the logging engine's element types.
enum MapDataId : uint8_t {
  kMapDouble = 0,
  kMapSingle = 1,
  kMapInt8 = 2,
  kMapUint8 = 3,
  kMapInt16 = 4,
  kMapUint16 = 5,
  kMapInt32 = 6,
  kMapUint32 = 7,
  kMapBoolean = 8,
};

// How a dimension entry's sizes are laid out.
enum DimLayout : int32_t {
  kLayoutScalar = 0,
  kLayoutVector = 1,
};

struct SignalEntry {
  uint32_t addressSlot;     // index into InstanceMap::dataAddresses
  const char* blockPath;    // "/" between levels; a "/" inside a block name is doubled
  const char* signalLabel;  // "" when the line has no name
  uint16_t outputPort;
  uint16_t dataTypeIndex;
  uint16_t dimMapIndex;
  uint16_t fixedPointMapIndex;
  uint8_t sampleTimeMapIndex;
};

struct BlockParamEntry {
  uint32_t addressSlot;
  const char* blockPath;
  const char* paramName;
  uint16_t dataTypeIndex;
  uint16_t dimMapIndex;
  uint16_t fixedPointMapIndex;
};

struct ModelParamEntry {
  uint32_t addressSlot;
  const char* paramName;
  uint16_t dataTypeIndex;
  uint16_t dimMapIndex;
  uint16_t fixedPointMapIndex;
};

struct DataTypeEntry {
  const char* typeName;
  const char* modelTypeName;
  uint16_t memberCount;       // members of a structured type, listed in the element map
  uint16_t firstMemberIndex;  // index of the first member in the element map
  uint16_t byteSize;
  uint8_t slDataId;  // a MapDataId
  uint32_t complexBit : 1;
  uint32_t pointerBit : 1;
};

struct DimensionEntry {
  DimLayout layoutCode;
  uint32_t firstDimSlot;  // index into ModelDataMap::dimArray
  uint8_t numDims;
};

struct FixedPointEntry {
  const double* slopeRef;
  const double* biasRef;
  uint8_t scalingCode;
  uint8_t wordLengthCode;
  uint8_t signCode;
  uint8_t reservedCode;
};

struct ElementEntry {
  const char* elementName;
  uint32_t elementOffset;
  uint16_t dataTypeIndex;
  uint16_t dimMapIndex;
  uint16_t fixedPointMapIndex;
};

struct SampleTimeEntry {
  const double* periodRef;
  const double* offsetRef;
  int8_t taskIndex;
  uint8_t modeCode;
};

struct ModelDataMap {
  const SignalEntry* signalTable;  // signalCount entries, then one all-zero entry
  uint32_t signalCount;
  const SignalEntry* rootInputTable;
  uint32_t rootInputCount;
  const SignalEntry* rootOutputTable;
  uint32_t rootOutputCount;
  const BlockParamEntry* blockParamTable;
  uint32_t blockParamCount;
  const ModelParamEntry* modelParamTable;
  uint32_t modelParamCount;
  const void* states;
  uint32_t stateCount;
  const DataTypeEntry* dataTypeMap;
  const DimensionEntry* dimMap;
  const FixedPointEntry* fixedPointMap;
  const ElementEntry* elementMap;
  const SampleTimeEntry* sampleTimeMap;
  const uint32_t* dimArray;
  const char* targetType;
  uint32_t checksum[4];
  void* reservedRef;
};

struct InstanceMap {
  const char* path;
  const char* fullPath;
  void* const* dataAddresses;  // storage of each mapped item, by addressSlot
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

inline constexpr uint32_t kMappedSignalCount = 20;

// The library's own map.
const ModelDataMap& LibraryDataMap();

// Fills a model record's DataMapInfo and its address table (kMappedSignalCount
// entries) from the model's signal storage; run by registration after the
// record has been cleared.
void InitDataMap(DataMapInfo& info, void** dataAddresses, BatterySignals* signals);

}  // namespace kivra::internal