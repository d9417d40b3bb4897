/*
 * Appends rows to a logged variable's buffers, from one signal or from several joined end to end.
 * Both operations first claim a row, which applies decimation and, when the buffer is full, either
 * grows it or wraps to the first row. The data is then written at rowIdx, which advances only
 * afterwards. A single plain double takes a short path; other signals go through the general one,
 * which handles frames, conversion, complex values and variable sizes.
 */
#include "logging/log_append.h"

#include <cstring>

#include "logging/element_convert.h"
#include "logging/log_var.h"

namespace kivra::internal {
namespace {

// Decimation and the full-buffer test shared by both append operations;
// false when this call is skipped.
bool ClaimRow(LogVar* v, bool growValueDims) {
  if (v->decimation > 1) {
    v->numSkipped = v->numSkipped + 1;
    // With a decimation of 3, calls 1 and 2 are skipped and call 3 is logged, after which the
    // count restarts.
    if (v->numSkipped % v->decimation != 0) return false;
  }
  v->numSkipped = 0;
  // Tested before a write, not after, so a row that exactly fills the buffer neither grows nor
  // wraps it.
  if (v->rowIdx == v->nRows) {
    if (v->okayToRealloc != 0) {
      GrowLogVar(v, growValueDims);
    } else {
      v->rowIdx = 0;
      // The count stops at INT32_MAX, since going past it would overflow a signed integer.
      if (v->wrapped < INT32_MAX) v->wrapped = v->wrapped + 1;
    }
  }
  return true;
}

size_t RowOffset(const LogVar* v) {
  return static_cast<size_t>(v->rowIdx) * static_cast<size_t>(v->nCols) * v->elementSize;
}

// Any variable: frames, conversions, complex and variable-size rows.
[[gnu::noinline]] void AppendRows(LogVar* v, const void* data, bool isVarDims) {
  const unsigned char* src = static_cast<const unsigned char*>(data);
  const bool varDims = isVarDims && v->valueDims != nullptr && v->valueDims->data != nullptr;
  const bool complex = v->complexFlag != 0;
  const bool convert = v->convert.conversionNeeded != 0;
  const size_t elementSize = v->elementSize;
  const size_t stride = complex ? LogComplexElementSize(v->dataType) : elementSize;

  for (int32_t i = 0; i < v->frameSize; ++i) {
    // Decimation counts each sample of a frame, so one call may log some of its samples and skip
    // others.
    if (!ClaimRow(v, varDims)) continue;
    if (varDims) PrepareVarDimsRow(*v);
    // Computed only after the claim, which may have grown the buffers or set rowIdx back to 0.
    const size_t offset = RowOffset(v);
    unsigned char* reDst = static_cast<unsigned char*>(v->re) + offset;
    unsigned char* imDst = complex ? static_cast<unsigned char*>(v->im) + offset : nullptr;
    for (int32_t c = 0; c < v->nCols; ++c) {
      int64_t p = c;
      const bool valid = varDims ? MapVarDimsColumn(*v, c, &p) : true;
      if (convert) {
        ConvertElement(*v, src, p, i, valid, reDst, imDst);
      } else if (valid) {
        const unsigned char* at =
            src + static_cast<size_t>(static_cast<int64_t>(v->frameSize) * p + i) * stride;
        std::memcpy(reDst, at, elementSize);
        if (complex) std::memcpy(imDst, at + stride / 2, elementSize);
      } else {
        FillInvalidElement(*v, reDst, imDst);
      }
      reDst += elementSize;
      if (complex) imDst += elementSize;
    }
    // Must come before rowIdx advances, so that the dimensions land in the same row as the data.
    if (varDims) RecordValueDims(*v);
    v->rowIdx = v->rowIdx + 1;
  }
}

}  // namespace

void AppendLogVarRow(LogVar* v, const void* data, bool isVarDims) {
  // One plain double per call (the model time, every step): a claim and an
  // 8-byte copy, without the general path's setup.
  if (v->nCols == 1 && v->frameSize == 1 && v->elementSize == sizeof(double) &&
      v->complexFlag == 0 && v->convert.conversionNeeded == 0 && v->valueDims == nullptr) {
    if (!ClaimRow(v, false)) return;
    std::memcpy(static_cast<unsigned char*>(v->re) + static_cast<size_t>(v->rowIdx) * sizeof(double),
                data, sizeof(double));
    v->rowIdx = v->rowIdx + 1;
    return;
  }
  AppendRows(v, data, isVarDims);
}

// If the widths add up to less than nCols, the rest of the row keeps what the buffer already held.
void AppendConcatRow(LogVar* v, const void* const* signals, const int32_t* widths,
                     int32_t numSignals) {
  if (!ClaimRow(v, false)) return;
  const size_t elementSize = v->elementSize;
  const size_t offset = RowOffset(v);
  unsigned char* reDst = static_cast<unsigned char*>(v->re) + offset;
  // Widths that add up to more than the row holds are cut at the row's end.
  int32_t room = v->nCols;
  if (v->complexFlag == 0) {
    for (int32_t s = 0; s < numSignals && room > 0; ++s) {
      // With 5 columns and widths 3 and 4, the second signal gives only its first 2 elements.
      const int32_t width = widths[s] < room ? widths[s] : room;
      if (width <= 0) continue;
      const size_t bytes = static_cast<size_t>(width) * elementSize;
      std::memcpy(reDst, signals[s], bytes);
      reDst += bytes;
      room -= width;
    }
  } else {
    unsigned char* imDst = static_cast<unsigned char*>(v->im) + offset;
    for (int32_t s = 0; s < numSignals && room > 0; ++s) {
      const unsigned char* src = static_cast<const unsigned char*>(signals[s]);
      const int32_t width = widths[s] < room ? widths[s] : room;
      room -= width > 0 ? width : 0;
      // The source alternates real and imaginary parts while the log keeps them in separate
      // buffers, so elements are copied one at a time.
      for (int32_t e = 0; e < width; ++e) {
        std::memcpy(reDst, src, elementSize);
        std::memcpy(imDst, src + elementSize, elementSize);
        src += 2 * elementSize;
        reDst += elementSize;
        imDst += elementSize;
      }
    }
  }
  v->rowIdx = v->rowIdx + 1;
}

}  // namespace kivra::internal
