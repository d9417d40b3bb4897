/*
 * Turns source elements into the form a logged row stores, and maps the columns of variable-size
 * signals to source positions. ConvertElement reads a value as a double, applies slope, exponent
 * and bias, and has StoreConvertedElement write it in the logged type. For a variable-size row,
 * PrepareVarDimsRow must first set the strides that MapVarDimsColumn uses. RecordValueDims notes
 * the current dimensions of the row at rowIdx. Strides and coordinates are kept in the LogVar
 * itself, so two rows of one variable cannot be prepared at the same time.
 */
#include "logging/element_convert.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "logging/log_var.h"
#include "support/non_finites.h"

namespace kivra::internal {
namespace {

// Copies the bytes instead of casting the pointer, so p needs no particular alignment.
template <typename T>
T ReadAs(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Truncates toward zero and saturates at the range of T; NaN gives 0.
template <typename T>
T SaturateToInteger(double value) {
  // NaN fails both range comparisons below and would reach the cast, whose result is then
  // undefined.
  if (std::isnan(value)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= lo) return std::numeric_limits<T>::min();
  if (value >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// Copies no more than dstSize bytes, so a value wider than the element cannot spill into the next
// one.
template <typename T>
void StoreBytes(T value, void* dst, size_t dstSize) {
  std::memcpy(dst, &value, sizeof value < dstSize ? sizeof value : dstSize);
}

double ReadSourceAs(DataTypeId type, const unsigned char* p) {
  switch (type) {
    case kTypeDouble: return ReadAs<double>(p);
    case kTypeSingle: return ReadAs<float>(p);
    case kTypeInt8: return ReadAs<int8_t>(p);
    case kTypeUint8: return ReadAs<uint8_t>(p);
    case kTypeInt16: return ReadAs<int16_t>(p);
    case kTypeUint16: return ReadAs<uint16_t>(p);
    case kTypeInt32: return ReadAs<int32_t>(p);
    case kTypeUint32: return ReadAs<uint32_t>(p);
    default: return 0.0;
  }
}

// Computes fracSlope * x * 2^fixedExponent + bias: with slope 1, exponent -3 and bias 2, x = 20
// gives 2.5 + 2 = 4.5.
double Scale(const DataConvert& cv, double x) {
  return std::ldexp(cv.fracSlope * x, cv.fixedExponent) + cv.bias;
}

int64_t ClampedCurrent(const LogVar& v, int32_t k) {
  // A current size beyond the declared one would address source elements
  // that do not exist.
  const int64_t current = CurrentDimension(*v.valueDims, k);
  return current < v.dims[k] ? current : v.dims[k];
}

}  // namespace

double MultiwordToDouble(const void* chunks, int32_t bitsPerChunk, int32_t numChunks,
                         int32_t isSigned, double fracSlope, int32_t fixedExponent,
                         double bias) {
  const unsigned char* bytes = static_cast<const unsigned char*>(chunks);
  auto chunk = [&](int32_t k) -> double {
    const unsigned char* p = bytes + static_cast<size_t>(k) * 4;
    return isSigned != 0 ? static_cast<double>(ReadAs<int32_t>(p))
                         : static_cast<double>(ReadAs<uint32_t>(p));
  };
  double acc = 0.0;
  if (numChunks >= 1) {
    // Start at the most significant chunk, then shift up and add each lower one; with no chunks
    // the result is just the bias.
    acc = chunk(numChunks - 1);
    for (int32_t k = numChunks - 1; k >= 1; --k) {
      const double lower = chunk(k - 1);
      // In a signed number the lower chunks are read as signed too, so one with its top bit set
      // comes out 2^32 too small; the carry makes up for it. With 32-bit chunks, low 0xFFFFFFFF
      // and high 0: acc becomes 1, then 2^32 - 1 = 4294967295.
      if (lower < 0.0) acc = acc + 1.0;
      acc = std::ldexp(acc, bitsPerChunk) + lower;
    }
  }
  return std::ldexp(fracSlope * acc, fixedExponent) + bias;
}

void StoreConvertedElement(double value, DataTypeId loggedType, void* dst, size_t dstSize) {
  switch (loggedType) {
    case kTypeDouble: StoreBytes(value, dst, dstSize); break;
    case kTypeSingle: StoreBytes(static_cast<float>(value), dst, dstSize); break;
    case kTypeInt8: StoreBytes(SaturateToInteger<int8_t>(value), dst, dstSize); break;
    case kTypeUint8: StoreBytes(SaturateToInteger<uint8_t>(value), dst, dstSize); break;
    case kTypeInt16: StoreBytes(SaturateToInteger<int16_t>(value), dst, dstSize); break;
    case kTypeUint16: StoreBytes(SaturateToInteger<uint16_t>(value), dst, dstSize); break;
    case kTypeInt32: StoreBytes(SaturateToInteger<int32_t>(value), dst, dstSize); break;
    case kTypeUint32: StoreBytes(SaturateToInteger<uint32_t>(value), dst, dstSize); break;
    case kTypeBoolean: StoreBytes(static_cast<uint8_t>(value != 0.0 ? 1 : 0), dst, dstSize); break;
    default: break;
  }
}

void ConvertElement(const LogVar& v, const unsigned char* src, int64_t p, int32_t i, bool valid,
                    void* reDst, void* imDst) {
  const DataConvert& cv = v.convert;
  const bool complex = v.complexFlag != 0;
  double re;
  double im = cv.bias;
  if (!valid) {
    // A floating-point signal marks the missing element with NaN; other types take the bias, the
    // value a raw zero stands for.
    re = (v.dataType == kTypeDouble || v.dataType == kTypeSingle) ? nanDouble : cv.bias;
  } else {
    const size_t cf = complex ? 2 : 1;
    // Each signal element holds frameSize consecutive samples: with frameSize 4, p = 2 and i = 1
    // the index is 9.
    const size_t index = static_cast<size_t>(static_cast<int64_t>(v.frameSize) * p + i);
    const bool knownType = cv.originalType >= kTypeDouble && cv.originalType <= kTypeBoolean;
    // Types outside the built-in range have no reader of their own and are taken as chunks, even
    // when there is only one.
    if (cv.numChunks > 1 || !knownType) {
      const int64_t bits = static_cast<int64_t>(cv.bitsPerChunk) * cv.numChunks;
      // Bytes of one real value: two 32-bit chunks make 8. The imaginary part follows the real one
      // at that distance.
      const size_t wb = bits > 0 ? static_cast<size_t>(bits / 8) : 0;
      const unsigned char* at = src + index * cf * wb;
      re = MultiwordToDouble(at, cv.bitsPerChunk, cv.numChunks, cv.isSigned, cv.fracSlope,
                             cv.fixedExponent, cv.bias);
      if (complex) {
        im = MultiwordToDouble(at + wb, cv.bitsPerChunk, cv.numChunks, cv.isSigned,
                               cv.fracSlope, cv.fixedExponent, cv.bias);
      }
    } else if (cv.originalType == kTypeBoolean) {
      const double x = src[index * cf];
      re = Scale(cv, x);
      if (complex) im = Scale(cv, x);
    } else {
      const size_t stride = complex ? LogComplexElementSize(cv.originalType)
                                    : LogElementSize(cv.originalType);
      const unsigned char* at = src + index * stride;
      re = Scale(cv, ReadSourceAs(cv.originalType, at));
      if (complex) im = Scale(cv, ReadSourceAs(cv.originalType, at + stride / 2));
    }
  }
  StoreConvertedElement(re, cv.loggedType, reDst, v.elementSize);
  if (complex) StoreConvertedElement(im, cv.loggedType, imDst, v.elementSize);
}

uint32_t CurrentDimension(const ValueDimsBuffer& vd, int32_t k) {
  const void* p = vd.currSigDims[k];
  switch (vd.currSigDimsSize[k]) {
    case 1: return ReadAs<uint8_t>(static_cast<const unsigned char*>(p));
    case 2: return ReadAs<uint16_t>(static_cast<const unsigned char*>(p));
    case 4: return ReadAs<uint32_t>(static_cast<const unsigned char*>(p));
    default: return 0;
  }
}

// Must run for each row before its columns are mapped, as the current size can change between
// rows. With dims {3, 4} and current size {2, 3}, the maximum strides are {1, 3} and the current
// ones {1, 2}.
void PrepareVarDimsRow(LogVar& v) {
  if (v.nDims <= 0) return;
  v.maxDimStrides[0] = 1;
  v.curDimStrides[0] = 1;
  for (int32_t k = 1; k < v.nDims; ++k) {
    v.maxDimStrides[k] = v.maxDimStrides[k - 1] * v.dims[k - 1];
    v.curDimStrides[k] = v.curDimStrides[k - 1] * ClampedCurrent(v, k - 1);
  }
}

// Splits c into coordinates by the maximum strides, highest dimension first, and recombines them
// with the current strides. For dims {3, 4} at current size {2, 3}, column 4 has coordinates (1,
// 1) and position 1 + 1 * 2 = 3; column 2 has coordinates (2, 0) and is outside. *position is left
// unset on false.
bool MapVarDimsColumn(LogVar& v, int64_t c, int64_t* position) {
  int64_t r = c;
  for (int32_t k = v.nDims - 1; k >= 0; --k) {
    const int64_t stride = v.maxDimStrides[k];
    v.coords[k] = stride != 0 ? r / stride : 0;
    if (v.coords[k] >= ClampedCurrent(v, k)) return false;
    r = r - v.coords[k] * stride;
  }
  int64_t p = v.nDims > 0 ? v.coords[0] : 0;
  for (int32_t k = 1; k < v.nDims; ++k) p += v.coords[k] * v.curDimStrides[k];
  *position = p;
  return true;
}

// The imaginary part is zero even where the real part is NaN; imDst is not touched for a real
// variable.
void FillInvalidElement(const LogVar& v, void* reDst, void* imDst) {
  const size_t n = v.elementSize;
  if (v.dataType == kTypeDouble) {
    StoreBytes(nanDouble, reDst, n);
  } else if (v.dataType == kTypeSingle) {
    StoreBytes(nanSingle, reDst, n);
  } else {
    std::memset(reDst, 0, n);
  }
  if (v.complexFlag != 0) std::memset(imDst, 0, n);
}

void RecordValueDims(LogVar& v) {
  ValueDimsBuffer& vd = *v.valueDims;
  for (int32_t k = 0; k < vd.nCols; ++k) {
    // One column per dimension: with nRows = 100, dimension 1 of row 5 goes to data[105]. rowIdx
    // must still be that of the row being written.
    vd.data[static_cast<int64_t>(k) * vd.nRows + v.rowIdx] = CurrentDimension(vd, k);
  }
}

}  // namespace kivra::internal
