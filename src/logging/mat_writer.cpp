/*
 * Writes logged matrices and structures as MATLAB 5 MAT-file elements. An element's length stands
 * before its content, so matrices and structures are processed twice: pass 0 adds up the size,
 * pass 1 writes the body. WriteMatElement runs both passes and adds the tag and padding, while
 * ProcessMatItem handles the body and reaches nested elements through ProcessField, which leads
 * back to WriteMatElement. Both passes must visit the same parts in the same order, or the lengths
 * in the tags no longer match what follows them. WriteMatHeader has to come first, at the start of
 * the file.
 */
#include "logging/mat_writer.h"

#include <cstring>

#include "logging/log_file_io.h"
#include "logging/log_memory.h"
#include "logging/log_types.h"
#include "logging/struct_log_var.h"

namespace kivra::internal {
namespace {

constexpr uint64_t kMaxElementBytes = 0xFFFFFFFFull;

// Rounds up to a multiple of 8: 0 stays 0, 8 stays 8 and 9 becomes 16.
uint64_t Padded(uint64_t bytes) { return (bytes + 7) / 8 * 8; }

// Bytes a sub-element of this many data bytes takes, tag included.
uint64_t SubElementSize(uint64_t bytes) { return bytes <= 4 ? 8 : 8 + Padded(bytes); }

// Tags come out with the low byte first whatever the machine's byte order. Data behind them is
// written as it lies in memory.
void PutU32(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

bool WriteBytes(LogFile* file, const void* data, size_t bytes) {
  // Comes up when an element's length is already a multiple of 8 and needs no padding.
  if (bytes == 0) return true;
  return LogFileWrite(file, data, bytes) == bytes;
}

// Stops at kNameSize - 1, so a name field without a terminator is not read past its end.
size_t NameLength(const char* name) {
  size_t n = 0;
  while (n < kNameSize - 1 && name[n] != '\0') ++n;
  return n;
}

// Writes a plain data element; nBytes must already be known to fit.
bool WriteData(LogFile* file, int32_t type, const void* data, uint64_t nBytes,
               const MessageSink& sink) {
  // The narrowing loses nothing, because pass 0 has already refused any enclosing element whose
  // total exceeds 32 bits.
  MatItem item{type, static_cast<uint32_t>(nBytes), data};
  return WriteMatElement(file, &item, DATA_ITEM, sink) == 0;
}

// The value-dimensions buffer of a values variable, seen as a double matrix.
MatrixData ValueDimsMatrix(const ValueDimsBuffer* vd) {
  MatrixData m{};
  std::memcpy(m.name, "valueDimensions", sizeof "valueDimensions");
  // Without a buffer this becomes an empty 0 by 0 matrix. The field is still written, so the
  // number of fields per signal stays constant.
  m.nRows = vd != nullptr ? vd->nRows : 0;
  m.nCols = vd != nullptr ? vd->nCols : 0;
  // Below 2 dimensions ProcessMatItem takes the shape from nRows and nCols.
  m.nDims = 1;
  m.dims = m.dimsStorage;
  m.dims[0] = m.nCols;
  m.re = vd != nullptr ? vd->data : nullptr;
  m.dataType = kTypeDouble;
  m.elementSize = 8;
  m.matClass = kMatClassDouble;
  return m;
}

// A nested miMATRIX value: sized in pass 0, written as a whole element in pass 1.
int32_t ProcessField(LogFile* file, const void* data, int32_t kind, int32_t pass, uint64_t* total,
                     const MessageSink& sink) {
  MatItem field{kMiMatrix, 0, data};
  if (pass == 0) {
    // Only sizes are computed here. The 8 added below is the nested tag. No padding needs adding,
    // since the parts of a matrix or structure body are each multiples of 8.
    const int32_t rc = ProcessMatItem(file, &field, kind, 0, sink);
    if (rc != 0) return rc;
    *total += 8 + static_cast<uint64_t>(field.nBytes);
    return 0;
  }
  // WriteMatElement sizes the nested item again before writing it, because the result of the outer
  // pass 0 was not kept.
  return WriteMatElement(file, &field, kind, sink) == 0 ? 0 : 1;
}

// Emits the fields of signal 0, then those of signal 1, and so on. Fields are matched to names by
// position, so the order here must agree with s.fieldNames, and the number emitted per signal with
// the active field count.
int32_t ProcessSignalsFields(LogFile* file, const SignalsStruct& s, int32_t pass, uint64_t* total,
                             const MessageSink& sink) {
  const LogVar* value = s.values;
  for (int32_t j = 0; j < s.numSignals; ++j) {
    int32_t rc = ProcessField(file, static_cast<const MatrixData*>(value), MATRIX_ITEM, pass, total,
                              sink);
    if (rc != 0) return rc;
    if (s.logValueDimensions != 0) {
      const MatrixData vd = ValueDimsMatrix(value != nullptr ? value->valueDims : nullptr);
      rc = ProcessField(file, &vd, MATRIX_ITEM, pass, total, sink);
      if (rc != 0) return rc;
    }
    const MatrixData* tables[] = {s.dimensions, s.labels,     s.titles,     s.plotStyles,
                                  s.blockNames, s.stateNames, s.crossMdlRef};
    for (const MatrixData* table : tables) {
      // A null table means that the field is absent for the whole structure, not just for this
      // signal.
      if (table == nullptr) continue;
      rc = ProcessField(file, &table[j], MATRIX_ITEM, pass, total, sink);
      if (rc != 0) return rc;
    }
    if (value != nullptr) value = value->next;
  }
  return 0;
}

// blockName is optional and must stay last: ProcessMatItem writes the first numActiveFields
// entries of kTopLevelFieldNames, so only a trailing field can be left out.
int32_t ProcessStructFields(LogFile* file, const StructLogVar& v, int32_t pass, uint64_t* total,
                            const MessageSink& sink) {
  int32_t rc = ProcessField(file, v.time, MATRIX_ITEM, pass, total, sink);
  if (rc != 0) return rc;
  rc = ProcessField(file, &v.signals, SIGNALS_STRUCT_ITEM, pass, total, sink);
  if (rc != 0) return rc;
  if (v.blockName != nullptr) rc = ProcessField(file, v.blockName, MATRIX_ITEM, pass, total, sink);
  return rc;
}

}  // namespace

// Characters are stored as 16-bit units, so a char matrix needs a matching elementSize.
// ProcessMatItem uses the result without checking for -1 or 0, so matrices passed to it must have
// one of the named classes.
int32_t MatDataTypeOfClass(int32_t matClass) {
  switch (matClass) {
    case kMatClassChar: return kMiUint16;
    case kMatClassDouble: return kMiDouble;
    case kMatClassSingle: return kMiSingle;
    case kMatClassInt8: return kMiInt8;
    case kMatClassUint8: return kMiUint8;
    case kMatClassInt16: return kMiInt16;
    case kMatClassUint16: return kMiUint16;
    case kMatClassInt32: return kMiInt32;
    case kMatClassUint32: return kMiUint32;
    case kMatClassInt64: return kMiInt64;
    case kMatClassUint64: return kMiUint64;
    case 1:
    case 2:
    case 18: return -1;
    default: return 0;
  }
}

int32_t WriteMatHeader(LogFile* file) {
  static const char kText[] = "MATLAB 5.0 MAT-file";
  static const char kSpaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  size_t total = LogFileWrite(file, kText, sizeof kText - 1);
  // The text is 19 bytes, leaving 105: first 9 spaces, then 6 blocks of 16. A short write of the
  // padding keeps the total under 124, so the tail is skipped and 1 is returned.
  const size_t rest = 124 - total;
  total += LogFileWrite(file, kSpaces, rest % 16);
  for (size_t b = 0; b < rest / 16; ++b) total += LogFileWrite(file, kSpaces, 16);
  if (total == 124) {
    const unsigned char tail[4] = {0x00, 0x01, 'I', 'M'};
    total += LogFileWrite(file, tail, sizeof tail);
  }
  return total == 128 ? 0 : 1;
}

int32_t WriteMatElement(LogFile* file, MatItem* item, int32_t itemKind, const MessageSink& sink) {
  // For a matrix item this fills in item->nBytes, so the caller's value does not matter. For plain
  // data the caller must have set it.
  if (item->type == kMiMatrix && ProcessMatItem(file, item, itemKind, 0, sink) != 0) return 1;
  const uint32_t nBytes = item->nBytes;
  // Up to 4 bytes of data share a single 8-byte unit with the tag: the length goes in the upper 16
  // bits, the type in the lower 16, then the data. Unused bytes stay zero. SubElementSize counts 8
  // for this case.
  if (nBytes <= 4) {
    unsigned char small[8] = {};
    PutU32(small, (nBytes << 16) | (static_cast<uint32_t>(item->type) & 0xFFFFu));
    if (nBytes > 0) std::memcpy(small + 4, item->data, nBytes);
    return WriteBytes(file, small, sizeof small) ? 0 : 1;
  }
  unsigned char tag[8];
  PutU32(tag, static_cast<uint32_t>(item->type));
  PutU32(tag + 4, nBytes);
  if (!WriteBytes(file, tag, sizeof tag)) return 1;
  if (item->type == kMiMatrix) {
    if (ProcessMatItem(file, item, itemKind, 1, sink) != 0) return 1;
  } else if (!WriteBytes(file, item->data, nBytes)) {
    return 1;
  }
  static const unsigned char kZeros[8] = {};
  // A length of 12 needs 4 zero bytes. The outer remainder turns 8 into 0 for lengths that are
  // already multiples of 8.
  return WriteBytes(file, kZeros, (8 - nBytes % 8) % 8) ? 0 : 1;
}

// Pass 0 stores the body size in item->nBytes and writes nothing. Pass 1 writes the body and
// expects the tag to be in the file already. The result is 0 on success and nonzero on failure.
int32_t ProcessMatItem(LogFile* file, MatItem* item, int32_t itemKind, int32_t pass,
                       const MessageSink& sink) {
  if (itemKind == DATA_ITEM) {
    LogPrint(sink, kMessageStderr, "Unexpected itemKind = DATA_ITEM in ProcessMatItem @A\n");
    return -1;
  }
  if (itemKind < DATA_ITEM || itemKind > SIGNALS_STRUCT_ITEM) {
    LogPrint(sink, kMessageStderr, "Unexpected itemKind=%d in ProcessMatItem @B\n", itemKind);
    return -1;
  }

  uint32_t flags[2] = {0, 0};
  int32_t smallDims[2] = {0, 0};
  int32_t* dims = smallDims;
  int32_t nDimsOut = 2;
  const char* name = nullptr;
  const MatrixData* matrix = nullptr;
  const StructLogVar* structVar = nullptr;
  const SignalsStruct* signals = nullptr;
  int32_t numFields = 0;
  const FieldName* fieldNames = nullptr;

  if (itemKind == MATRIX_ITEM) {
    matrix = static_cast<const MatrixData*>(item->data);
    flags[0] = static_cast<uint32_t>(matrix->matClass | matrix->logicalFlag | matrix->complexFlag);
    name = matrix->name;
    if (matrix->nDims < 2) {
      smallDims[0] = matrix->nRows;
      smallDims[1] = matrix->nCols;
    } else {
      // Rows become the last dimension: a signal of 2 by 3 with 100 rows is written as 2 by 3 by
      // 100. The larger array comes from the heap and is freed at the end.
      nDimsOut = matrix->nDims + 1;
      dims = static_cast<int32_t*>(LogMalloc(sizeof(int32_t) * static_cast<size_t>(nDimsOut)));
      if (dims == nullptr) return 1;
      for (int32_t k = 0; k < matrix->nDims; ++k) dims[k] = matrix->dims[k];
      dims[matrix->nDims] = matrix->nRows;
    }
  } else if (itemKind == STRUCT_LOG_VAR_ITEM) {
    structVar = static_cast<const StructLogVar*>(item->data);
    flags[0] = kMatClassStruct;
    smallDims[0] = 1;
    smallDims[1] = 1;
    name = structVar->name;
    numFields = structVar->numActiveFields;
    fieldNames = kTopLevelFieldNames;
  } else {
    signals = static_cast<const SignalsStruct*>(item->data);
    flags[0] = kMatClassStruct;
    smallDims[0] = 1;
    smallDims[1] = signals->numSignals;
    name = "signals";
    fieldNames = signals->fieldNames;
    numFields = signals->numActiveFields;
    const int32_t available = FieldNameCount(fieldNames);
    // Pass 1 writes kNameSize bytes per field straight from this table, so a count above the
    // available names would read past it.
    if (numFields > available) numFields = available;
  }

  const size_t nameLength = NameLength(name);
  uint64_t dataBytes = 0;
  int32_t dataType = 0;
  if (matrix != nullptr) {
    dataType = MatDataTypeOfClass(matrix->matClass);
    if (matrix->nRows > 0 && matrix->nCols > 0) {
      // Widening before the multiplication keeps a large row and column count from overflowing 32
      // bits.
      dataBytes = static_cast<uint64_t>(matrix->nRows) * static_cast<uint64_t>(matrix->nCols) *
                  matrix->elementSize;
    }
  }

  int32_t rc = 0;
  if (pass == 0) {
    // The 16 bytes are the flags: an 8-byte tag and two 32-bit words. A real double matrix named
    // "tout" with 1000 rows and 1 column comes to 16 + 16 + 8 + 8008 = 8048.
    uint64_t total = 16;
    total += Padded(8 + 4 * static_cast<uint64_t>(nDimsOut));
    total += nameLength <= 4 ? 8 : Padded(8 + nameLength);
    if (matrix != nullptr) {
      total += SubElementSize(dataBytes);
      if (matrix->complexFlag != 0) total += SubElementSize(dataBytes);
    } else {
      // 8 bytes for the field name length in short form, 8 for the tag of the name table, then 64
      // for each name.
      total += 8 + 8 + 64 * static_cast<uint64_t>(numFields);
      rc = structVar != nullptr ? ProcessStructFields(file, *structVar, 0, &total, sink)
                                : ProcessSignalsFields(file, *signals, 0, &total, sink);
    }
    // The length field of a tag is 32 bits wide.
    if (rc == 0 && total > kMaxElementBytes) rc = 1;
    // Set only on success, so a size that does not fit is never cut down to 32 bits.
    if (rc == 0) item->nBytes = static_cast<uint32_t>(total);
  } else {
    // The chain stops at the first failed write and keeps the sub-elements in their required
    // order: flags, dimensions, name, then content.
    bool ok = WriteData(file, kMiUint32, flags, sizeof flags, sink) &&
              WriteData(file, kMiInt32, dims, 4 * static_cast<uint64_t>(nDimsOut), sink) &&
              WriteData(file, kMiInt8, name, nameLength, sink);
    if (ok && matrix != nullptr) {
      ok = WriteData(file, dataType, matrix->re, dataBytes, sink);
      if (ok && matrix->complexFlag != 0) ok = WriteData(file, dataType, matrix->im, dataBytes, sink);
    } else if (ok) {
      const int32_t fieldNameLength = kNameSize;
      ok = WriteData(file, kMiInt32, &fieldNameLength, 4, sink) &&
           WriteData(file, kMiInt8, fieldNames, kNameSize * static_cast<uint64_t>(numFields), sink);
      if (ok) {
        // Pass 1 does not add up sizes, but the shared field functions still need somewhere to
        // point.
        uint64_t unused = 0;
        ok = (structVar != nullptr ? ProcessStructFields(file, *structVar, 1, &unused, sink)
                                   : ProcessSignalsFields(file, *signals, 1, &unused, sink)) == 0;
      }
    }
    rc = ok ? 0 : 1;
  }
  if (dims != smallDims) LogFree(dims);
  return rc;
}

}  // namespace kivra::internal
