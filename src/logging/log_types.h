// Records of the logging engine: element types, matrix descriptions, the
// conversion record, the value-dimensions buffer and the log variable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "logging/log_message.h"

namespace kivra::internal {

using DataTypeId = int32_t;

enum : DataTypeId {
  kTypeDouble = 0,
  kTypeSingle = 1,
  kTypeInt8 = 2,
  kTypeUint8 = 3,
  kTypeInt16 = 4,
  kTypeUint16 = 5,
  kTypeInt32 = 6,
  kTypeUint32 = 7,
  kTypeBoolean = 8,
};

// MAT-file array classes.
enum : int32_t {
  kMatClassStruct = 2,
  kMatClassChar = 4,
  kMatClassDouble = 6,
  kMatClassSingle = 7,
  kMatClassInt8 = 8,
  kMatClassUint8 = 9,
  kMatClassInt16 = 10,
  kMatClassUint16 = 11,
  kMatClassInt32 = 12,
  kMatClassUint32 = 13,
  kMatClassInt64 = 14,
  kMatClassUint64 = 15,
};

constexpr int32_t kLogicalFlag = 0x200;
constexpr int32_t kComplexFlag = 0x800;
constexpr int32_t kNameSize = 64;  // 63 characters and a terminating zero
constexpr int32_t kDefaultBufferSize = 1024;
constexpr int32_t kGrowRows = 1024;

// Bytes of one element of the type; 0 for an unknown type.
size_t LogElementSize(DataTypeId type);
// Bytes of one complex source element (real part, then imaginary part).
size_t LogComplexElementSize(DataTypeId type);
int32_t MatClassOfDataType(DataTypeId type);

// How a source value becomes a logged value:
// fracSlope * source * 2^fixedExponent + bias.
struct DataConvert {
  int32_t conversionNeeded;
  DataTypeId loggedType;
  DataTypeId originalType;
  int32_t bitsPerChunk;
  int32_t numChunks;  // 2 or more: a multiword fixed-point number of 32-bit chunks
  int32_t isSigned;
  double fracSlope;
  int32_t fixedExponent;
  double bias;
};

// One matrix. Buffers are row-major: row r holds elements r*nCols ... r*nCols+nCols-1.
struct MatrixData {
  char name[kNameSize];
  int32_t nRows;  // capacity, not rows written
  int32_t nCols;
  int32_t nDims;
  int32_t* dims;  // dimsStorage for up to two dimensions, else a separate allocation
  int32_t dimsStorage[2];
  void* re;
  void* im;  // null for real data
  DataTypeId dataType;
  uint64_t elementSize;
  DataConvert convert;
  int32_t matClass;
  int32_t logicalFlag;
  int32_t complexFlag;
  int32_t frameData;
  int32_t frameSize;
};

// Current dimensions of a variable-size signal, one row per logged row.
// data is column-major: column k of row r is data[k*nRows + r].
struct ValueDimsBuffer {
  char name[kNameSize];
  int32_t nRows;
  int32_t nCols;
  const void* const* currSigDims;  // borrowed: the integers holding the current sizes
  const int32_t* currSigDimsSize;  // borrowed: their byte widths (1, 2 or 4)
  double* data;                    // owned
};

struct LogVar : MatrixData {
  ValueDimsBuffer* valueDims;
  int32_t rowIdx;  // next row to write
  int32_t wrapped;
  int32_t nDataPoints;
  int32_t usingDefaultBufSize;
  int32_t okayToRealloc;  // 1 growable, 0 circular
  int32_t decimation;
  int32_t numSkipped;
  // Scratch of the variable-size mapping (present only with a value-dimensions buffer).
  int64_t* coords;
  int64_t* maxDimStrides;
  int64_t* curDimStrides;
  MessageSink sink;  // that of the LogInfo the variable was created from
  LogVar* next;
};

}  // namespace kivra::internal