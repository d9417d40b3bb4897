/*
 * Creates, grows and frees log variables, and maps element types to sizes and array classes.
 * CreateLogVar asks SizeBuffer for a row count and for whether the buffer may grow, allocates one
 * zeroed record with its buffers, and either links it into the run's list or leaves it to the
 * caller. GrowLogVar later adds kGrowRows rows to a full variable. The two treat a lack of memory
 * differently: creation cleans up and returns null with an error status, while growth prints the
 * details and ends the process.
 */
#include "logging/log_var.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logging/log_memory.h"
#include "logging/log_message.h"
#include "support/non_finites.h"

namespace kivra::internal {
namespace {

// The largest int32_t as a double: row counts are compared in floating point before the cast,
// since converting an out-of-range double is undefined.
constexpr double kMaxRows = 2147483647.0;
constexpr double kMaxVariableBytes = 4294967295.0;

struct BufferSize {
  int32_t nRows;
  int32_t okayToRealloc;
  int32_t usingDefaultBufSize;
};

// A limit of 0, meaning none, gives 1 row.
int32_t RowsFromLimit(int32_t maxRows) {
  // maxRows + 1 without overflow.
  return maxRows < INT32_MAX ? maxRows + 1 : INT32_MAX;
}

// Estimates the rows a run needs. The result stays growable unless maxRows cuts it or the run has
// no usable end time, in which case a fixed buffer is chosen from maxRows or the default size. A
// step size of 0 without a usable end time or row limit starts small and stays growable.
BufferSize SizeBuffer(double startTime, double finalTime, double stepSize, double sampleTime,
                      int32_t maxRows, int32_t decimation, int32_t frameData, int32_t frameSize,
                      const char* varName, const MessageSink& sink) {
  BufferSize size{0, 1, 0};
  if (finalTime > startTime && finalTime != infDouble) {
    double h;
    // A sampleTime of -2.0 takes finalTime as the period: from 0 to 10 that gives 2 rows.
    if (sampleTime == -2.0) {
      h = finalTime;
    } else if (sampleTime == -1.0 || sampleTime == 0.0) {
      h = stepSize;
    } else {
      h = sampleTime;
    }
    if (h == 0.0) {
      // With maxRows = 5 this gives 6, which the limit check below cuts back to 5 and marks as
      // fixed; with maxRows = 0 it leaves a single growable row.
      size.nRows = RowsFromLimit(maxRows);
    } else {
      const double span = finalTime - startTime;
      // Counts the start point, the whole periods and, if the span does not end on a period, one
      // more row. From 0 to 10 with h = 3: 1 + 3 = 4, and 10 > 9 makes it 5. With decimation 2
      // that is 2.5, raised to 3.5 and cut by the cast to 3, so a fraction rounds up.
      double n = 1.0 + std::floor(span / h);
      if (span > h * (n - 1.0)) n = n + 1.0;
      if (frameData != 0) n = n * frameSize;
      n = n / decimation;
      if (n != std::floor(n)) n = n + 1.0;
      // A negative or NaN count (a negative sample period) gives no rows
      // rather than an out-of-range conversion.
      if (n <= kMaxRows) {
        size.nRows = n >= 0.0 ? static_cast<int32_t>(n) : 0;
      } else {
        size.nRows = INT32_MAX;
      }
    }
    // Only a limit below the estimate makes the buffer fixed; a limit equal to the estimate or
    // above it leaves the buffer growable.
    if (maxRows > 0 && maxRows < size.nRows) {
      size.nRows = maxRows;
      size.okayToRealloc = 0;
    }
  } else if (finalTime == startTime) {
    // No time passes, so there is room for one step: one row, or one whole frame.
    size.nRows = frameSize;
    if (maxRows > 0 && maxRows < size.nRows) {
      size.nRows = maxRows;
      size.okayToRealloc = 0;
    }
  } else if (maxRows > 0) {
    size.nRows = maxRows;
    size.okayToRealloc = 0;
  } else if (stepSize == 0.0) {
    size.nRows = RowsFromLimit(maxRows);
  } else {
    size.nRows = kDefaultBufferSize;
    size.okayToRealloc = 0;
    size.usingDefaultBufSize = 1;
    LogPrint(sink, kMessageStdout, "*** Using a default buffer of size %d for logging variable %s\n",
             kDefaultBufferSize, varName);
  }
  return size;
}

void PrintBufferDetails(const MessageSink& sink, const char* varName, int32_t nRows, int32_t nCols,
                        uint64_t elementSize, double bytes) {
  LogPrint(sink, kMessageStderr,
           "*** Details:\n"
           "       varName         = %s\n"
           "       nRows           = %d\n"
           "       nCols           = %d\n"
           "       elementSize     = %" PRIu64 "\n"
           "       Bytes Requested = %.16g\n\n",
           varName, nRows, nCols, elementSize, bytes);
}

// Also takes a half-built variable: the record starts zeroed and LogFree accepts null, so members
// not yet allocated are skipped. The variable must not be in a list any more, and the size tables
// that valueDims refers to are borrowed and stay untouched.
void FreeLogVar(LogVar* v) {
  LogFree(v->re);
  LogFree(v->im);
  FreeMatrixDims(v);
  if (v->valueDims != nullptr) {
    LogFree(v->valueDims->data);
    LogFree(v->valueDims);
  }
  LogFree(v->coords);
  LogFree(v->maxDimStrides);
  LogFree(v->curDimStrides);
  LogFree(v);
}

// Byte count of rows x cols elements, or 0 with ok = false when it does not
// fit a size_t.
size_t BufferBytes(uint64_t elementSize, int64_t rows, int64_t cols, bool* ok) {
  *ok = true;
  // An empty buffer is not an error: ok stays true, and the allocator still returns a distinct
  // block for 0 bytes.
  if (rows <= 0 || cols <= 0 || elementSize == 0) return 0;
  const uint64_t r = static_cast<uint64_t>(rows);
  const uint64_t c = static_cast<uint64_t>(cols);
  // The left test runs first and rules out a wrapped r * c, which the right test then relies on.
  // Dividing the limit avoids forming a product that might overflow.
  if (r > SIZE_MAX / c || r * c > SIZE_MAX / elementSize) {
    *ok = false;
    return 0;
  }
  return static_cast<size_t>(elementSize * r * c);
}

// Ends the whole process, so GrowLogVar can use its new pointers after the check without a path
// for failure.
[[noreturn]] void GrowthFailed(const MessageSink& sink, const char* label, const char* suffix,
                               int32_t nRows, int32_t nCols, uint64_t elementSize,
                               double current, double requested) {
  LogPrint(sink, kMessageStderr, "*** Memory allocation error.\n");
  LogPrint(sink, kMessageStderr,
           "    varName          = %s%s\n"
           "    nRows            = %d\n"
           "    nCols            = %d\n"
           "    elementSize      = %" PRIu64 "\n"
           "    Current Size     = %.16g\n"
           "    Failed resize    = %.16g\n\n",
           label, suffix, nRows, nCols, elementSize, current, requested);
  std::exit(1);
}

// Null stands for both an unrepresentable size and a failed request; in either case block is
// unchanged and still owned by the caller.
void* ResizeOrNull(void* block, uint64_t elementSize, int64_t rows, int64_t cols) {
  bool ok;
  const size_t bytes = BufferBytes(elementSize, rows, cols, &ok);
  return ok ? LogRealloc(block, bytes) : nullptr;
}

}  // namespace

size_t LogElementSize(DataTypeId type) {
  switch (type) {
    case kTypeDouble: return 8;
    case kTypeSingle: return 4;
    case kTypeInt8:
    case kTypeUint8: return 1;
    case kTypeInt16:
    case kTypeUint16: return 2;
    case kTypeInt32:
    case kTypeUint32: return 4;
    case kTypeBoolean: return 1;
    default: return 0;
  }
}

size_t LogComplexElementSize(DataTypeId type) {
  // Boolean is the exception to doubling: a complex double takes 16 bytes, a boolean stays at 1.
  if (type == kTypeBoolean) return 1;
  return 2 * LogElementSize(type);
}

int32_t MatClassOfDataType(DataTypeId type) {
  switch (type) {
    case kTypeDouble: return kMatClassDouble;
    case kTypeSingle: return kMatClassSingle;
    case kTypeInt8: return kMatClassInt8;
    case kTypeUint8: return kMatClassUint8;
    case kTypeInt16: return kMatClassInt16;
    case kTypeUint16: return kMatClassUint16;
    case kTypeInt32: return kMatClassInt32;
    case kTypeUint32: return kMatClassUint32;
    // Booleans share the class of uint8; CreateLogVar sets kLogicalFlag to tell them apart.
    case kTypeBoolean: return kMatClassUint8;
    default: return 0;
  }
}

// name must have room for kNameSize characters. Longer text is cut to 63 and null gives an empty
// name, so the result is terminated in each case.
void CopyName(char* name, const char* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (n < kNameSize - 1 && text[n] != '\0') ++n;
    std::memcpy(name, text, n);
  }
  name[n] = '\0';
}

// dims may point into the record's own dimsStorage, which must not be freed. For the same reason a
// plain copy of the record would still point at the storage of the source.
void FreeMatrixDims(MatrixData* matrix) {
  if (matrix->dims != nullptr && matrix->dims != matrix->dimsStorage) LogFree(matrix->dims);
  matrix->dims = nullptr;
}

// The prefix goes in front unless it starts with an underscore, which turns it into a suffix:
// "rt_" and "tout" give "rt_tout", while "_rt" gives "tout_rt". A null prefix or "none" leaves the
// name alone. If both do not fit in 63 characters, the part placed last loses its end.
void BuildLogVarName(const LogInfo* logInfo, const char* varName, char* name) {
  const char* prefix = logInfo != nullptr ? logInfo->namePrefix : nullptr;
  if (varName == nullptr) varName = "";
  if (prefix == nullptr || std::strcmp(prefix, "none") == 0) {
    CopyName(name, varName);
    return;
  }
  const char* lead = prefix;
  const char* trail = varName;
  if (prefix[0] == '_') {
    lead = varName;
    trail = prefix;
  }
  CopyName(name, lead);
  size_t used = std::strlen(name);
  size_t t = 0;
  while (used < kNameSize - 1 && trail[t] != '\0') name[used++] = trail[t++];
  name[used] = '\0';
}

// Returns null on failure, after releasing whatever was allocated. For frame data dims must hold
// two entries, rows per frame and then channels, and the nCols passed in is replaced by the
// second.
LogVar* CreateLogVar(LogInfo* logInfo, double startTime, double finalTime, double stepSize,
                     const char** errorStatus, const char* varName, DataTypeId dataType,
                     const DataConvert* convert, int32_t complex, int32_t frameData,
                     int32_t nCols, int32_t nDims, const int32_t* dims,
                     int32_t logValueDimensions, const void* const* currSigDims,
                     const int32_t* currSigDimsSize, int32_t maxRows, int32_t decimation,
                     double sampleTime, int32_t addToList) {
  const MessageSink sink = logInfo != nullptr ? logInfo->sink : MessageSink{};
  if (decimation < 1) decimation = 1;
  const int32_t frameSize = frameData != 0 ? dims[0] : 1;
  const BufferSize size = SizeBuffer(startTime, finalTime, stepSize, sampleTime, maxRows,
                                     decimation, frameData, frameSize, varName, sink);
  const int32_t nRows = size.nRows;
  if (frameData != 0) nCols = dims[1];
  const uint64_t elementSize = LogElementSize(dataType);
  // Computed in double so that a huge request can be compared and printed instead of wrapping. It
  // covers one buffer; the imaginary part of a complex signal takes the same amount again.
  const double bytes = static_cast<double>(elementSize) * nRows * nCols;

  LogVar* v = nullptr;
  // The common way out of each failure below. It reads v when called, so it works both before the
  // record exists and when it is partly filled.
  auto fail = [&]() -> LogVar* {
    if (errorStatus != nullptr) *errorStatus = kMemoryAllocationError;
    if (v != nullptr) FreeLogVar(v);
    return nullptr;
  };

  if (bytes >= kMaxVariableBytes) {
    LogPrint(sink, kMessageStderr,
             "\n*** Memory required to log variable '%s' is too\n"
             "    big. Use the 'row limit' and (or)\n"
             "    'decimation' options to reduce the required\n"
             "    memory size.\n",
             varName);
    LogPrint(sink, kMessageStderr,
             "*** Details:\n"
             "       varName         = %s\n"
             "       nRows           = %d\n"
             "       nCols           = %d\n"
             "       elementSize     = %" PRIu64 "\n"
             "       Bytes Required  = %.16g\n\n",
             varName, nRows, nCols, elementSize, bytes);
    return fail();
  }

  // Zeroing matters: fail() may run after any later step, and FreeLogVar then relies on unset
  // pointers being null.
  v = static_cast<LogVar*>(LogCalloc(1, sizeof(LogVar)));
  if (v == nullptr) {
    LogPrint(sink, kMessageStderr, "*** Error allocating memory for logging %s\n", varName);
    return fail();
  }
  bool fits;
  const size_t bufferBytes = BufferBytes(elementSize, nRows, nCols, &fits);
  v->re = fits ? LogMalloc(bufferBytes) : nullptr;
  if (v->re == nullptr) {
    LogPrint(sink, kMessageStderr, "*** Error allocating memory for the circular buffer\n");
    PrintBufferDetails(sink, varName, nRows, nCols, elementSize, bytes);
    return fail();
  }
  if (complex != 0) {
    v->im = LogMalloc(bufferBytes);
    if (v->im == nullptr) {
      LogPrint(sink, kMessageStderr,
               "*** Error allocating memory for the circular buffer for logging the "
               "imaginary part of %s\n",
               varName);
      PrintBufferDetails(sink, varName, nRows, nCols, elementSize, bytes);
      return fail();
    }
  }

  if (addToList != 0) {
    BuildLogVarName(logInfo, varName, v->name);
  } else {
    CopyName(v->name, varName);
  }
  v->nCols = nCols;
  v->nRows = nRows;
  // A frame signal is stored as one dimension, its channels, since each row of a frame becomes a
  // row of the log. A 16 x 3 frame gives frameSize 16, nCols 3 and dims {3}.
  v->nDims = frameData != 0 ? 1 : nDims;
  if (v->nDims <= 2) {
    v->dims = v->dimsStorage;
  } else {
    v->dims = static_cast<int32_t*>(LogMalloc(sizeof(int32_t) * static_cast<size_t>(v->nDims)));
    if (v->dims == nullptr) return fail();
  }
  if (frameData != 0) {
    v->dims[0] = nCols;
  } else {
    for (int32_t k = 0; k < nDims; ++k) v->dims[k] = dims[k];
  }
  v->dataType = dataType;
  v->elementSize = elementSize;
  if (convert != nullptr) {
    v->convert = *convert;
  } else {
    // The identity conversion: slope 1, exponent 0 and bias 0, marked as not needed.
    v->convert = DataConvert{0, dataType, dataType, 0, 0, 0, 1.0, 0, 0.0};
  }
  v->matClass = MatClassOfDataType(dataType);
  v->logicalFlag = dataType == kTypeBoolean ? kLogicalFlag : 0;
  v->complexFlag = complex != 0 ? kComplexFlag : 0;
  v->frameData = frameData;
  v->frameSize = frameSize;

  // The value 1 creates only the named record, with data left null; 2 also creates the size buffer
  // and the scratch arrays. Code that uses valueDims therefore has to check data as well.
  if (logValueDimensions == 1 || logValueDimensions == 2) {
    ValueDimsBuffer* vd = static_cast<ValueDimsBuffer*>(LogCalloc(1, sizeof(ValueDimsBuffer)));
    if (vd == nullptr) return fail();
    v->valueDims = vd;
    CopyName(vd->name, "valueDimensions");
    if (logValueDimensions == 2) {
      vd->nCols = frameData != 0 ? 1 : nDims;
      // For frame data the first size entry, the frame length, is skipped and only the channel
      // count is recorded. The tables are referred to, not copied, so they must outlive the
      // variable's use of them.
      const int32_t first = frameData != 0 ? 1 : 0;
      vd->currSigDims = currSigDims + first;
      vd->currSigDimsSize = currSigDimsSize + first;
      vd->nRows = nRows;
      const double vdBytes = 8.0 * nRows * vd->nCols;
      const size_t vdBufferBytes = BufferBytes(8, nRows, vd->nCols, &fits);
      vd->data = fits ? static_cast<double*>(LogMalloc(vdBufferBytes)) : nullptr;
      if (vd->data == nullptr) {
        LogPrint(sink, kMessageStderr, "*** Error allocating memory for the circular buffer\n");
        PrintBufferDetails(sink, "valueDimensions", nRows, vd->nCols, 8, vdBytes);
        return fail();
      }
      // One entry per dimension in each of the three arrays; a count of 0 still yields a block, so
      // null means failure here too.
      const size_t n = static_cast<size_t>(v->nDims > 0 ? v->nDims : 0);
      v->coords = static_cast<int64_t*>(LogCalloc(n, sizeof(int64_t)));
      if (v->coords == nullptr) return fail();
      v->maxDimStrides = static_cast<int64_t*>(LogCalloc(n, sizeof(int64_t)));
      if (v->maxDimStrides == nullptr) return fail();
      v->curDimStrides = static_cast<int64_t*>(LogCalloc(n, sizeof(int64_t)));
      if (v->curDimStrides == nullptr) return fail();
    }
  }

  v->rowIdx = 0;
  v->wrapped = 0;
  v->nDataPoints = 0;
  v->usingDefaultBufSize = size.usingDefaultBufSize;
  v->okayToRealloc = size.okayToRealloc;
  v->decimation = decimation;
  v->numSkipped = -1;
  v->sink = sink;

  if (addToList != 0 && logInfo != nullptr && logInfo->logVarSet != nullptr) {
    // Appending at the tail keeps the list in creation order and hands ownership to the set. This
    // comes after the last step that can fail, so the list never holds a half-built variable.
    // Otherwise the caller owns the result.
    LogVar** tail = &logInfo->logVarSet->logVarList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = v;
  }
  return v;
}

void GrowLogVar(LogVar* v, bool growValueDims) {
  const int32_t oldRows = v->nRows;
  const int64_t newRows = static_cast<int64_t>(oldRows) + kGrowRows;
  const double current = static_cast<double>(oldRows) * v->nCols * static_cast<double>(v->elementSize);
  const double requested =
      static_cast<double>(newRows) * v->nCols * static_cast<double>(v->elementSize);
  const bool complex = v->complexFlag != 0;

  // The row count is checked before it is narrowed to int32_t below. Rows are stored one after
  // another, so a resize alone is enough and the logged rows keep their positions.
  void* re = newRows <= INT32_MAX ? ResizeOrNull(v->re, v->elementSize, newRows, v->nCols) : nullptr;
  if (re == nullptr) {
    GrowthFailed(v->sink, v->name, complex ? " (real part)" : "", oldRows, v->nCols,
                 v->elementSize, current, requested);
  }
  // Stored at once, because the old block may have moved and its address is no longer valid.
  v->re = re;
  if (complex) {
    void* im = ResizeOrNull(v->im, v->elementSize, newRows, v->nCols);
    if (im == nullptr) {
      GrowthFailed(v->sink, v->name, " (complex part)", oldRows, v->nCols, v->elementSize,
                   current, requested);
    }
    v->im = im;
  }
  v->nRows = static_cast<int32_t>(newRows);

  ValueDimsBuffer* vd = v->valueDims;
  if (growValueDims && vd != nullptr && vd->data != nullptr) {
    const int32_t oldVd = vd->nRows;
    const int64_t newVd = static_cast<int64_t>(oldVd) + kGrowRows;
    double* data = static_cast<double*>(ResizeOrNull(vd->data, 8, newVd, vd->nCols));
    if (data == nullptr) {
      GrowthFailed(v->sink, "valueDimensions", "", oldVd, vd->nCols, 8, 8.0 * oldVd * vd->nCols,
                   8.0 * static_cast<double>(newVd) * vd->nCols);
    }
    // The size buffer is column-major, so a larger row count shifts each column but the first.
    // Going from 1024 to 2048 rows, column 2 moves from 2048 to 4096 before column 1 moves from
    // 1024 to 2048; the other order would overwrite column 2. Source and target can overlap, hence
    // memmove.
    for (int32_t k = vd->nCols - 1; k >= 1; --k) {
      std::memmove(data + static_cast<int64_t>(k) * newVd,
                   data + static_cast<int64_t>(k) * oldVd,
                   sizeof(double) * static_cast<size_t>(oldVd));
    }
    vd->data = data;
    vd->nRows = static_cast<int32_t>(newVd);
  }
}

// next is read before the node is freed. The caller's own pointer to the list is not cleared.
void FreeLogVarList(LogVar* first) {
  while (first != nullptr) {
    LogVar* next = first->next;
    FreeLogVar(first);
    first = next;
  }
}

}  // namespace kivra::internal
