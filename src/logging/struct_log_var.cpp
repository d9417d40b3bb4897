/*
 * Builds and frees structure log variables in memory. CreateStructLogVar makes the zeroed root,
 * its time member, the signals through CreateSignalsStruct and the optional block name, and
 * appends the variable to the log variable set as its last step. CreateSignalsStruct turns the
 * parallel arrays of a SignalInfo into a linked list of values variables and into tables with one
 * matrix per signal. Each allocation is attached to the structure as soon as it is made, so a
 * failure at any point can release a partly built variable with the same functions that free a
 * complete one.
 */
#include "logging/struct_log_var.h"

#include <cstdio>
#include <cstring>

#include "logging/log_memory.h"
#include "logging/log_var.h"

namespace kivra::internal {

const FieldName kTopLevelFieldNames[3] = {"time", "signals", "blockName"};
const FieldName kVarDimsTitleFieldNames[6] = {"values", "valueDimensions", "dimensions",
                                              "label",  "title",           "plotStyle"};
const FieldName kVarDimsBlockFieldNames[7] = {"values",    "valueDimensions", "dimensions",
                                              "label",     "blockName",       "stateName",
                                              "inReferencedModel"};
const FieldName kFixedTitleFieldNames[5] = {"values", "dimensions", "label", "title",
                                            "plotStyle"};
const FieldName kFixedBlockFieldNames[6] = {"values",    "dimensions", "label",
                                            "blockName", "stateName",  "inReferencedModel"};

namespace {

// A table of n matrices followed by their payload, in one allocation.
MatrixData* AllocTable(int32_t n, size_t payloadBytes, unsigned char** payload) {
  // A negative n counts as 0, so the conversion to size_t cannot turn it into a huge size. The
  // payload starts right behind the records, and one LogFree of the table releases both.
  const size_t records = sizeof(MatrixData) * static_cast<size_t>(n > 0 ? n : 0);
  auto* block = static_cast<unsigned char*>(LogCalloc(1, records + payloadBytes));
  // The payload pointer is left unset here, so callers must test the result before they use it.
  if (block == nullptr) return nullptr;
  *payload = block + records;
  return reinterpret_cast<MatrixData*>(block);
}

// The matrix points at data without copying it, so data must live as long as the matrix; the
// tables keep it in their own payload. Because dims points into the matrix itself, a MatrixData
// copied by plain assignment would still refer to the dims of the original.
void InitDoubleMatrix(MatrixData* m, const char* name, int32_t nRows, int32_t nCols, void* data) {
  CopyName(m->name, name);
  m->nRows = nRows;
  m->nCols = nCols;
  m->nDims = 1;
  m->dims = m->dimsStorage;
  m->dims[0] = nCols;
  m->re = data;
  m->dataType = kTypeDouble;
  m->matClass = kMatClassDouble;
  m->elementSize = 8;
}

// A character array: one row of 16-bit character codes, 0 x 0 when empty.
void InitCharArray(MatrixData* m, const char* name, const char* text, size_t length,
                   uint16_t* codes) {
  CopyName(m->name, name);
  // The cast keeps codes in 0 to 255: where char is signed, the byte 0xE9 would otherwise be
  // widened to 65513 instead of 233. No terminator is stored, and a null text is never read
  // because its length is 0.
  for (size_t j = 0; j < length; ++j) codes[j] = static_cast<unsigned char>(text[j]);
  m->nRows = length > 0 ? 1 : 0;
  m->nCols = static_cast<int32_t>(length);
  m->nDims = 1;
  m->dims = m->dimsStorage;
  m->dims[0] = m->nCols;
  m->re = codes;
  m->dataType = kTypeInt16;
  m->matClass = kMatClassChar;
  m->elementSize = 2;
}

size_t TextLength(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

// Character arrays, one per signal, from a table of texts (null entries are empty).
MatrixData* BuildTextTable(int32_t n, const char* name, const char* const* texts) {
  // The first pass sizes the payload and the second fills it. The texts "ab", null and "xyz" need
  // 5 codes, or 10 bytes, and their codes start at 0, 2 and 2.
  size_t total = 0;
  for (int32_t k = 0; k < n; ++k) total += TextLength(texts[k]);
  unsigned char* payload;
  MatrixData* table = AllocTable(n, total * sizeof(uint16_t), &payload);
  if (table == nullptr) return nullptr;
  auto* codes = reinterpret_cast<uint16_t*>(payload);
  for (int32_t k = 0; k < n; ++k) {
    const size_t length = TextLength(texts[k]);
    InitCharArray(&table[k], name, texts[k], length, codes);
    codes += length;
  }
  return table;
}

void FreeTable(MatrixData*& table, int32_t n) {
  if (table == nullptr) return;
  // The matrices live inside the block, so their dims must be released before it. Their data is
  // not freed one by one, since it is the payload of the same block.
  for (int32_t k = 0; k < n; ++k) FreeMatrixDims(&table[k]);
  LogFree(table);
  table = nullptr;
}

// Needs numSignals to be set, as it is the length of every table. Each pointer is null afterwards,
// so a second call does nothing; this happens when CreateSignalsStruct fails and its caller then
// frees the whole variable.
void FreeSignalsContent(SignalsStruct& s) {
  FreeLogVarList(s.values);
  s.values = nullptr;
  FreeTable(s.dimensions, s.numSignals);
  FreeTable(s.labels, s.numSignals);
  FreeTable(s.plotStyles, s.numSignals);
  FreeTable(s.titles, s.numSignals);
  FreeTable(s.blockNames, s.numSignals);
  FreeTable(s.stateNames, s.numSignals);
  FreeTable(s.crossMdlRef, s.numSignals);
}

void FreeStructLogVar(StructLogVar* v) {
  if (v->time != nullptr) {
    // logTime tells what time really points to: a LogVar, freed as a list, or a single zeroed
    // matrix from LogCalloc.
    if (v->logTime != 0) {
      FreeLogVarList(static_cast<LogVar*>(v->time));
    } else {
      LogFree(v->time);
    }
  }
  FreeSignalsContent(v->signals);
  if (v->blockName != nullptr) LogFree(v->blockName);
  LogFree(v);
}

// Without a numDims array each signal has one dimension, so dims then holds one entry per signal.
int32_t DimsOf(const SignalInfo& si, int32_t k) { return si.numDims != nullptr ? si.numDims[k] : 1; }

}  // namespace

// Tables are recognized by address, not by content: a copy holding the same names gives 0. A new
// table needs its own line here.
int32_t FieldNameCount(const FieldName* table) {
  if (table == kTopLevelFieldNames) return 3;
  if (table == kVarDimsTitleFieldNames) return 6;
  if (table == kVarDimsBlockFieldNames) return 7;
  if (table == kFixedTitleFieldNames) return 5;
  if (table == kFixedBlockFieldNames) return 6;
  return 0;
}

// Walks the list from its head, so the cost grows with k; an index past the end gives null.
LogVar* SignalValuesAt(const SignalsStruct& signals, int32_t k) {
  LogVar* v = signals.values;
  for (int32_t j = 0; j < k && v != nullptr; ++j) v = v->next;
  return v;
}

const char* CreateSignalsStruct(LogInfo* logInfo, double startTime, double finalTime,
                                double stepSize, const char** errorStatus,
                                StructLogVar* structLogVar, int32_t maxRows, int32_t decimation,
                                double sampleTime, const SignalInfo* signalInfo) {
  const char* localStatus = nullptr;
  // The local status stands in when the caller passes none, so the code below can write and test
  // it without checking the pointer again.
  if (errorStatus == nullptr) errorStatus = &localStatus;
  *errorStatus = nullptr;
  const SignalInfo& si = *signalInfo;
  SignalsStruct& s = structLogVar->signals;
  const int32_t n = si.numSignals;
  // The count starts at 1 for values and grows with each member added below. With fixed sizes,
  // labels, block names, state names and crossMdlRef it reaches 6, the length of
  // kFixedBlockFieldNames.
  s.numActiveFields = 1;
  s.numSignals = n;
  s.isVarDims = si.isVarDims;
  bool anyVarDims = false;
  // One variable-size signal is enough to give the whole structure the valueDimensions field; a
  // null isVarDims means that there are none.
  for (int32_t k = 0; k < n && si.isVarDims != nullptr; ++k) anyVarDims |= si.isVarDims[k] != 0;

  auto fail = [&]() -> const char* {
    LogPrint(logInfo != nullptr ? logInfo->sink : MessageSink{}, kMessageStderr,
             "*** Error creating signals structure in the struct log variable %s\n",
             structLogVar->name);
    // A status already set by CreateLogVar is kept; the memory error is used only when nothing
    // more specific was reported.
    if (*errorStatus == nullptr) *errorStatus = kMemoryAllocationError;
    FreeSignalsContent(s);
    return *errorStatus;
  };

  int32_t totalDims = 0;
  int32_t totalWidth = 0;
  LogVar** tail = &s.values;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t nDims = DimsOf(si, k);
    int32_t logValueDims = 0;
    if (anyVarDims) {
      const bool sizesGiven = si.currSigDims != nullptr && si.currSigDimsSize != nullptr;
      // Once any signal varies in size, the fixed ones get 1 here rather than 0; 2 needs both a
      // varying signal and the two current-size arrays.
      logValueDims = (si.isVarDims[k] != 0 && sizesGiven) ? 2 : 1;
    }
    // The dimension arrays are flat over all signals and totalDims is the offset of signal k. With
    // 1 and 2 dimensions, the second signal starts at entry 1 and the total ends at 3.
    LogVar* v = CreateLogVar(
        logInfo, startTime, finalTime, stepSize, errorStatus, "values",
        si.dataTypes != nullptr ? si.dataTypes[k] : kTypeDouble,
        si.dataConverts != nullptr ? &si.dataConverts[k] : nullptr,
        si.complexSignals != nullptr ? si.complexSignals[k] : 0,
        si.frameData != nullptr ? si.frameData[k] : 0, si.widths[k], nDims, si.dims + totalDims,
        logValueDims, si.currSigDims != nullptr ? si.currSigDims + totalDims : nullptr,
        si.currSigDimsSize != nullptr ? si.currSigDimsSize + totalDims : nullptr, maxRows,
        decimation, sampleTime, 0);
    if (v == nullptr) return fail();
    *tail = v;
    // The variable is linked before the next one is created, so fail() also frees those made so
    // far, and list order matches signal order.
    tail = &v->next;
    totalDims += nDims;
    totalWidth += si.widths[k];
  }
  if (anyVarDims) {
    s.numActiveFields += 1;
    s.logValueDimensions = 1;
  } else {
    s.logValueDimensions = 0;
  }

  unsigned char* payload;
  s.dimensions = AllocTable(n, sizeof(double) * static_cast<size_t>(totalDims), &payload);
  if (s.dimensions == nullptr) return fail();
  {
    auto* values = reinterpret_cast<double*>(payload);
    int32_t d = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t nDims = DimsOf(si, k);
      // The int sizes are widened to double because the matrix is described as double; a 3 by 4
      // signal gives the row 3, 4.
      for (int32_t j = 0; j < nDims; ++j) values[j] = si.dims[d + j];
      InitDoubleMatrix(&s.dimensions[k], "dimensions", 1, nDims, values);
      values += nDims;
      d += nDims;
    }
  }
  s.numActiveFields += 1;

  if (si.labels != nullptr) {
    s.labels = BuildTextTable(n, "label", si.labels);
    if (s.labels == nullptr) return fail();
    s.numActiveFields += 1;
  }

  if (si.plotStyles != nullptr) {
    // One double per signal element: widths 2 and 3 take five entries, with the second signal's
    // starting at entry 2.
    s.plotStyles = AllocTable(n, sizeof(double) * static_cast<size_t>(totalWidth), &payload);
    if (s.plotStyles == nullptr) return fail();
    auto* values = reinterpret_cast<double*>(payload);
    int32_t d = 0;
    int32_t e = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t width = si.widths[k];
      const int32_t nDims = DimsOf(si, k);
      MatrixData* m = &s.plotStyles[k];
      for (int32_t j = 0; j < width; ++j) values[j] = si.plotStyles[e + j];
      InitDoubleMatrix(m, "plotStyle", width > 0 ? 1 : 0, width, values);
      m->nDims = nDims;
      // InitDoubleMatrix left dims on the storage inside the matrix, which is used for up to two
      // dimensions. A larger array is allocated on its own, which is why FreeTable calls
      // FreeMatrixDims for each matrix.
      if (nDims > 2) {
        m->dims = static_cast<int32_t*>(LogMalloc(sizeof(int32_t) * static_cast<size_t>(nDims)));
        if (m->dims == nullptr) return fail();
      }
      for (int32_t j = 0; j < nDims; ++j) m->dims[j] = si.dims[d + j];
      values += width;
      e += width;
      d += nDims;
    }
    s.numActiveFields += 1;
  }

  if (si.titles != nullptr) {
    size_t total = 0;
    const size_t whole = std::strlen(si.titles);
    for (int32_t k = 0; k < n; ++k) {
      // With titleLengths, titles is one run of characters cut into pieces: lengths 3 and 4 take
      // characters 0 to 2 and 3 to 6. Without it, each signal gets the whole text, so 7 characters
      // and two signals need 14 codes.
      total += si.titleLengths != nullptr ? static_cast<size_t>(si.titleLengths[k]) : whole;
    }
    s.titles = AllocTable(n, total * sizeof(uint16_t), &payload);
    if (s.titles == nullptr) return fail();
    auto* codes = reinterpret_cast<uint16_t*>(payload);
    const char* next = si.titles;
    for (int32_t k = 0; k < n; ++k) {
      const size_t length =
          si.titleLengths != nullptr ? static_cast<size_t>(si.titleLengths[k]) : whole;
      InitCharArray(&s.titles[k], "title", si.titleLengths != nullptr ? next : si.titles, length,
                    codes);
      codes += length;
      if (si.titleLengths != nullptr) next += length;
    }
    s.numActiveFields += 1;
  }

  if (si.blockNames != nullptr) {
    s.blockNames = BuildTextTable(n, "blockName", si.blockNames);
    if (s.blockNames == nullptr) return fail();
    s.numActiveFields += 1;
    // Block names select the tables with blockName, stateName and inReferencedModel; otherwise the
    // title and plotStyle tables apply.
    s.fieldNames = anyVarDims ? kVarDimsBlockFieldNames : kFixedBlockFieldNames;
  } else {
    s.fieldNames = anyVarDims ? kVarDimsTitleFieldNames : kFixedTitleFieldNames;
  }

  if (si.stateNames != nullptr) {
    s.stateNames = BuildTextTable(n, "stateName", si.stateNames);
    if (s.stateNames == nullptr) return fail();
    s.numActiveFields += 1;
    // stateName appears only in the block tables, so state names override a title table chosen
    // above.
    s.fieldNames = anyVarDims ? kVarDimsBlockFieldNames : kFixedBlockFieldNames;
  }

  if (si.crossMdlRef != nullptr) {
    s.crossMdlRef = AllocTable(n, sizeof(double) * static_cast<size_t>(n), &payload);
    if (s.crossMdlRef == nullptr) return fail();
    auto* values = reinterpret_cast<double*>(payload);
    for (int32_t k = 0; k < n; ++k) {
      // Each flag is widened to a double in the payload and shown as a 1 by 1 matrix marked
      // logical.
      values[k] = si.crossMdlRef[k];
      MatrixData* m = &s.crossMdlRef[k];
      InitDoubleMatrix(m, "inReferencedModel", 1, 1, &values[k]);
      m->logicalFlag = kLogicalFlag;
      m->frameSize = 1;
    }
    s.numActiveFields += 1;
  }
  // Null means success; on failure the status text is returned instead.
  return nullptr;
}

StructLogVar* CreateStructLogVar(LogInfo* logInfo, double startTime, double finalTime,
                                 double stepSize, const char** errorStatus, const char* name,
                                 uint8_t logTime, int32_t maxRows, int32_t decimation,
                                 double sampleTime, const SignalInfo* signalInfo,
                                 const char* blockName) {
  const char* localStatus = nullptr;
  if (errorStatus == nullptr) errorStatus = &localStatus;
  *errorStatus = nullptr;

  StructLogVar* v = nullptr;
  auto fail = [&]() -> StructLogVar* {
    LogPrint(logInfo != nullptr ? logInfo->sink : MessageSink{}, kMessageStderr,
             "*** Error creating log variable %s\n", name);
    if (*errorStatus == nullptr) *errorStatus = kMemoryAllocationError;
    if (v != nullptr) FreeStructLogVar(v);
    return nullptr;
  };

  v = static_cast<StructLogVar*>(LogCalloc(1, sizeof(StructLogVar)));
  if (v == nullptr) return fail();
  // Counts time and signals; the block name makes it 3.
  v->numActiveFields = 2;
  BuildLogVarName(logInfo, name, v->name);

  if (logTime != 0) {
    const int32_t one = 1;
    v->time = CreateLogVar(logInfo, startTime, finalTime, stepSize, errorStatus, "time",
                           kTypeDouble, nullptr, 0, 0, 1, 1, &one, 0, nullptr, nullptr, maxRows,
                           decimation, sampleTime, 0);
    if (v->time == nullptr) return fail();
  } else {
    v->time = static_cast<MatrixData*>(LogCalloc(1, sizeof(MatrixData)));
    if (v->time == nullptr) return fail();
    CopyName(v->time->name, "time");
    // The zeroed record already has 0 rows and 0 columns, so only the fields that must not be zero
    // are set.
    v->time->dims = v->time->dimsStorage;
    v->time->dataType = kTypeDouble;
    v->time->matClass = kMatClassDouble;
    v->time->elementSize = 8;
  }
  // Must be set before the next step that can fail, because FreeStructLogVar relies on it to free
  // time the right way. If creating time failed, the pointer is null and the flag is not
  // consulted.
  v->logTime = logTime;

  if (signalInfo != nullptr) {
    if (CreateSignalsStruct(logInfo, startTime, finalTime, stepSize, errorStatus, v, maxRows,
                            decimation, sampleTime, signalInfo) != nullptr) {
      return fail();
    }
  }

  if (blockName != nullptr) {
    const size_t length = std::strlen(blockName);
    unsigned char* payload;
    v->blockName = AllocTable(1, length * sizeof(uint16_t), &payload);
    if (v->blockName == nullptr) return fail();
    InitCharArray(v->blockName, "blockName", blockName, length,
                  reinterpret_cast<uint16_t*>(payload));
    v->numActiveFields = 3;
  }

  // Linking comes last, when nothing can fail any more, so the list never holds a variable that
  // fail() has freed. Without a set, the caller gets the only pointer to it.
  if (logInfo != nullptr && logInfo->logVarSet != nullptr) {
    StructLogVar** tail = &logInfo->logVarSet->structLogVarList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = v;
  }
  return v;
}

void FreeStructLogVarList(StructLogVar* first) {
  while (first != nullptr) {
    // The link is read first, since it is gone once the variable is freed.
    StructLogVar* next = first->next;
    FreeStructLogVar(first);
    first = next;
  }
}

}  // namespace kivra::internal
