#include "logging/log_finalize.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "logging/log_file_io.h"
#include "logging/log_memory.h"
#include "logging/log_message.h"

namespace kivra::internal {
namespace {

unsigned char* At(void* buffer, int64_t index, size_t elementSize) {
  return static_cast<unsigned char*>(buffer) + static_cast<size_t>(index) * elementSize;
}

// Element (row r, column c) moves from r*cols + c to c*rows + r.
void Transpose(const void* from, void* to, int64_t rows, int64_t cols, size_t elementSize) {
  const auto* src = static_cast<const unsigned char*>(from);
  auto* dst = static_cast<unsigned char*>(to);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      std::memcpy(dst + static_cast<size_t>(c * rows + r) * elementSize,
                  src + static_cast<size_t>(r * cols + c) * elementSize, elementSize);
    }
  }
}

// Through a file when there is no memory for a second buffer. The file is
// created exclusively: an existing file or link of that name is refused and
// left as it is, and only the file created here is removed.
const char* TransposeThroughFile(LogVar* v, int64_t rows) {
  char swapName[kNameSize + sizeof "_swap.tmp"];
  std::snprintf(swapName, sizeof swapName, "%s_swap.tmp", v->name);
  LogFile file;
  if (!LogFileCreate(swapName, &file)) {
    LogPrint(v->sink, kMessageStderr, "*** Error opening %s", swapName);
    return kUnableToOpenDataFile;
  }
  const int64_t cols = v->nCols;
  const size_t es = v->elementSize;
  const int64_t count = rows * cols;
  bool ok = true;
  for (int64_t i = 0; i < count && ok; ++i) {
    ok = LogFileWrite(&file, At(v->re, (i % rows) * cols + i / rows, es), es) == es;
  }
  if (v->complexFlag != 0) {
    // The old real buffer is free once its elements are in the file.
    Transpose(v->im, v->re, rows, cols, es);
    void* rearranged = v->re;
    v->re = v->im;
    v->im = rearranged;
  }
  if (ok) ok = LogFileRewind(&file);
  const size_t bytes = static_cast<size_t>(count) * es;
  if (ok && count > 0) ok = LogFileRead(&file, v->re, bytes) == bytes;
  LogFileClose(&file);
  LogFileRemove(swapName);
  // A short write or read would leave the buffer half rearranged.
  return ok ? nullptr : kUnableToOpenDataFile;
}

// Rotates count elements lying stride elements apart so that new element r
// is old element (r + shift) mod count, following cycles with one element of
// scratch.
void RotateInPlace(unsigned char* base, int64_t count, int64_t stride, int64_t shift,
                   size_t elementSize) {
  unsigned char scratch[16];
  if (elementSize == 0 || elementSize > sizeof scratch || count <= 1) return;
  auto pos = [&](int64_t r) { return base + static_cast<size_t>(r * stride) * elementSize; };
  int64_t placed = 0;
  for (int64_t start = 0; placed < count; ++start) {
    std::memcpy(scratch, pos(start), elementSize);
    int64_t to = start;
    int64_t from = (start + shift) % count;
    while (from != start) {
      std::memcpy(pos(to), pos(from), elementSize);
      ++placed;
      to = from;
      from = (from + shift) % count;
    }
    std::memcpy(pos(to), scratch, elementSize);
    ++placed;
  }
}

void RotateBuffer(LogVar* v, void* buffer, int64_t rows) {
  const size_t es = v->elementSize;
  const int64_t cols = v->nCols;
  for (int64_t c = 0; c < cols; ++c) {
    if (v->nDims == 1) {
      RotateInPlace(At(buffer, c * rows, es), rows, 1, v->rowIdx, es);
    } else {
      RotateInPlace(At(buffer, c, es), rows, cols, v->rowIdx, es);
    }
  }
}

}  // namespace

const char* FinalizeLogVar(LogVar* v) {
  const int64_t rows = v->wrapped > 0 ? v->nRows : v->rowIdx;
  const int64_t points = static_cast<int64_t>(v->wrapped) * v->nRows + v->rowIdx;
  v->nDataPoints = points <= INT32_MAX ? static_cast<int32_t>(points) : INT32_MAX;

  if (v->wrapped > 1 || (v->wrapped == 1 && v->rowIdx != 0)) {
    LogPrint(v->sink, kMessageStdout,
             "*** Log variable %s has wrapped %d times\n    using a circular buffer of size %d\n",
             v->name, v->wrapped, v->nRows);
    if (v->usingDefaultBufSize != 0) {
      LogPrint(v->sink, kMessageStdout,
               "*** To avoid wrapping, explicitly specify a\n"
               "    buffer size of %d in your model build\n"
               "    by adding OPTS=\"-DDEFAULT_BUFFER_SIZE=%d\"\n"
               "    as an argument to the build\n"
               "    command\n",
               v->nDataPoints, v->nDataPoints);
    }
  }

  if (v->nDims == 1 && v->nCols > 1 && rows > 0) {
    const size_t es = v->elementSize;
    void* rearranged = LogMalloc(static_cast<size_t>(rows) * static_cast<size_t>(v->nCols) * es);
    if (rearranged != nullptr) {
      Transpose(v->re, rearranged, rows, v->nCols, es);
      if (v->complexFlag != 0) {
        Transpose(v->im, v->re, rows, v->nCols, es);
        LogFree(v->im);
        v->im = v->re;
      } else {
        LogFree(v->re);
      }
      v->re = rearranged;
    } else {
      const char* error = TransposeThroughFile(v, rows);
      if (error != nullptr) return error;
    }
  }

  if (v->wrapped > 0 && v->rowIdx != 0) {
    RotateBuffer(v, v->re, rows);
    if (v->complexFlag != 0) RotateBuffer(v, v->im, rows);
    // Keep each row's recorded sizes with its values.
    ValueDimsBuffer* vd = v->valueDims;
    if (vd != nullptr && vd->data != nullptr) {
      for (int32_t k = 0; k < vd->nCols; ++k) {
        RotateInPlace(reinterpret_cast<unsigned char*>(vd->data + static_cast<int64_t>(k) * vd->nRows),
                      rows, 1, v->rowIdx, sizeof(double));
      }
    }
    v->rowIdx = 0;
  }

  if (v->nDataPoints < v->nRows) {
    v->nRows = v->nDataPoints;
    ValueDimsBuffer* vd = v->valueDims;
    if (vd != nullptr) {
      const int32_t vdRows = vd->nRows;
      vd->nRows = v->nDataPoints;
      if (vd->data != nullptr) {
        for (int32_t k = 1; k < vd->nCols; ++k) {
          std::memmove(vd->data + static_cast<int64_t>(k) * rows,
                       vd->data + static_cast<int64_t>(k) * vdRows,
                       sizeof(double) * static_cast<size_t>(rows));
        }
      }
    }
  }
  return nullptr;
}

}  // namespace kivra::internal