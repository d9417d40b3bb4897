// Writer of MAT-file Level 5 data: the header and the data elements of
// matrices and structure log variables, written front to back.
#pragma once

#include <cstdint>
#include "logging/log_file_io.h"
#include "logging/log_message.h"

namespace kivra::internal {

// MAT data type codes.
enum : int32_t {
  kMiInt8 = 1,
  kMiUint8 = 2,
  kMiInt16 = 3,
  kMiUint16 = 4,
  kMiInt32 = 5,
  kMiUint32 = 6,
  kMiSingle = 7,
  kMiDouble = 9,
  kMiInt64 = 12,
  kMiUint64 = 13,
  kMiMatrix = 14,
};

// What the data of a miMATRIX item refers to.
enum MatItemKind : int32_t {
  DATA_ITEM = 0,
  MATRIX_ITEM = 1,
  STRUCT_LOG_VAR_ITEM = 2,
  SIGNALS_STRUCT_ITEM = 3,
};

struct MatItem {
  int32_t type;
  uint32_t nBytes;  // data bytes without tag and padding; computed for miMATRIX
  const void* data;
};

int32_t MatDataTypeOfClass(int32_t matClass);
int32_t WriteMatHeader(LogFile* file);
// Writes one element: tag, data, padding. 0 on success, 1 on any failure.
// Writes go through the I/O seam; an unhandled kind is reported to sink.
int32_t WriteMatElement(LogFile* file, MatItem* item, int32_t itemKind, const MessageSink& sink);
// pass 0 computes item->nBytes, pass 1 writes the body of a miMATRIX item.
// 0 on success, 1 when a write fell short, -1 for an unhandled kind.
int32_t ProcessMatItem(LogFile* file, MatItem* item, int32_t itemKind, int32_t pass,
                       const MessageSink& sink);

}  // namespace kivra::internal