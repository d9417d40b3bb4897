// Element conversion and the variable-size steps of appending a row.
#pragma once

#include <cstdint>

#include "logging/log_types.h"

namespace kivra::internal {

// Value of a multiword fixed-point number of numChunks 32-bit chunks, least
// significant first.
double MultiwordToDouble(const void* chunks, int32_t bitsPerChunk, int32_t numChunks,
                         int32_t isSigned, double fracSlope, int32_t fixedExponent, double bias);

// Stores value as the given type into an element of dstSize bytes. Integer
// types saturate at their range and take 0 for NaN.
void StoreConvertedElement(double value, DataTypeId loggedType, void* dst, size_t dstSize);

// Converts element p of frame row i of the source into the destinations.
void ConvertElement(const LogVar& logVar, const unsigned char* src, int64_t p, int32_t i,
                    bool valid, void* reDst, void* imDst);

// Current size of dimension k of a variable-size signal (0 for an
// unsupported width).
uint32_t CurrentDimension(const ValueDimsBuffer& valueDims, int32_t k);

void PrepareVarDimsRow(LogVar& logVar);
// Source position of column c at the signal's current size; false when the
// column lies outside the current size.
bool MapVarDimsColumn(LogVar& logVar, int64_t c, int64_t* position);
void FillInvalidElement(const LogVar& logVar, void* reDst, void* imDst);
void RecordValueDims(LogVar& logVar);

}  // namespace kivra::internal