// Fuzzes the logging engine with random but valid configurations: the input
// bytes decode into a LogInfo (format, names, prefix, row limit, decimation,
// run span, signal groups of every type, complex, frame-based, multi-
// dimensional and variable-size signals, conversions), a number of logged
// steps, faults (a failing allocation of the start or of the stop, failing
// file operations of the stop, an earlier result file, swap-file names
// already taken), and the end of logging into a file. Every case is checked
// against an expectation built from the configuration alone: whether logging
// starts, that the engine hands back all its memory, that the file (present
// only when something was written) is well formed, down to each element's
// byte count, and holds the expected variables with the expected names,
// classes, shapes, texts and time values; that a stop that failed left the
// earlier file byte for byte and nothing else behind; and that every message
// is one of the engine's documented ones.
//
// Sizes are bounded while decoding (dimensions, signal counts, steps, and a
// row limit whenever a variable's buffer would be large), so one input never
// asks for more than a few tens of megabytes; the memory guard's refusal of
// variables of 4 GiB or more is still reached, as it allocates nothing.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "logging/log_file_io.h"
#include "logging/log_info.h"
#include "logging/log_memory.h"
#include "logging/log_message.h"
#include "logging/logging.h"
#include "support/non_finites.h"

namespace kivra::internal::fuzz {

// Runs one input in a directory of its own (removed afterwards); when
// keepFile is set, a result file the run wrote is copied to matPath, and when
// manifestPath is not empty the expectation is written there as JSON for an
// independent reader. Returns an empty text when every in-process check
// held, else what went wrong.
std::string RunLoggingCase(const uint8_t* data, size_t size, const std::string& matPath,
                           const std::string& manifestPath, bool keepFile);

namespace {

// The start is expected to refuse a variable whose element size times rows times columns reaches
// this. One column of doubles passes with 536870911 rows (4294967288 bytes) and is refused with
// one row more.
constexpr double kGuardBytes = 4294967295.0;
// Buffers above this are avoided by imposing a row limit.
constexpr double kMaxBufferBytes = 4.0 * 1024 * 1024;
constexpr double kMaxTotalBufferBytes = 16.0 * 1024 * 1024;
// Source elements a whole case may append.
constexpr int64_t kMaxAppendedElements = 50000;
constexpr int32_t kMaxNameLength = 63;

// Turns the fuzz input into choices. Past its end every read gives 0, so decoding always finishes
// and a short input still describes a complete case.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Bit() { return (Byte() & 1U) != 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
    return w;
  }
  uint64_t Bits64() { return (static_cast<uint64_t>(Word()) << 32) | Word(); }
  // Spends one byte, taken modulo the table length, so a value listed several times comes up more
  // often and used-up input picks the first entry.
  template <typename T, size_t N>
  T Pick(const T (&choices)[N]) {
    return choices[Byte() % N];
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Deterministic filler for source data once the input is used up.
class Filler {
 public:
  // The low bit is forced on because an xorshift state of zero would stay zero and give nothing
  // but zero bytes.
  explicit Filler(uint64_t seed) : state_(seed | 1U) {}
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint8_t>(state_ >> 24);
  }

 private:
  uint64_t state_;
};

// ---------------------------------------------------------------------------
// Configuration

struct SignalSpec {
  DataTypeId type = kTypeDouble;
  int32_t complex = 0;
  int32_t frame = 0;
  std::vector<int32_t> dims;       // declared sizes; {frame length, channels} for frame data
  bool varDims = false;
  std::vector<int32_t> sizeWidth;  // bytes of each current-size integer
  DataConvert convert{};
  std::string label;
  bool labelNull = false;
  std::string blockName;
  bool blockNameNull = false;
  std::string stateName;
  uint8_t crossMdlRef = 0;

  // Product of the declared sizes: 2x3 gives 6, and one size of 0 makes it 0. DecodeSignal allows
  // at most four sizes of at most 3, or a frame of 4x3, so the product stays at 81 or below.
  int32_t Width() const {
    int32_t w = 1;
    for (int32_t d : dims) w *= d;
    return w;
  }
  int32_t NumDims() const { return static_cast<int32_t>(dims.size()); }
  // Rows that one update offers. A frame signal of {4, 3} brings 4 rows of 3 columns, while a
  // plain signal of the same sizes brings 1 row of 12.
  int32_t FrameSize() const { return frame != 0 ? dims[0] : 1; }
  int32_t LoggedCols() const { return frame != 0 ? dims[1] : Width(); }
};

struct GroupSpec {
  std::vector<SignalSpec> signals;
  bool blockShape = false;  // labels, block and state names, flags (else titles, plot styles)
  std::string titles;
  bool titleLengths = false;
  std::vector<int32_t> titleLength;
  std::vector<int32_t> plotStyles;
  // Each null flag leaves a whole table out of the SignalInfo. DecodeGroup sets one only when no
  // signal needs the table, for example the type table when all signals are doubles, so the
  // expectation is the same with or without it.
  bool nullNumDims = false;
  bool nullDataTypes = false;
  bool nullComplex = false;
  bool nullFrame = false;
  bool nullConverts = false;
};

// One entry of outputNames. A group of -1 means that no variable is created for it, but the name
// and a null source pointer are still passed on, so the positions of later outputs hold.
struct OutputSpec {
  std::string name;  // as given in outputNames (at most 63 characters kept)
  bool hasSource = true;
  int32_t group = -1;  // index into Case::outputGroups when a variable is created
  std::vector<bool> nullBefore;  // single structure output: a null entry before signal k
};

// Everything decided about one run except its faults. The expectation and the engine's tables are
// both built from it, and the tables point into its strings, so it must outlive the run and stay
// unchanged once BoundCase is done.
struct Case {
  int32_t format = kFormatMatrix;
  bool prefixNull = false;
  std::string prefix;
  int32_t maxRows = 0;
  int32_t decimation = 1;
  double finalTime = 1.0;
  double stepSize = 0.001;
  std::string timeName;
  std::string stateName;
  std::string finalStateName;
  GroupSpec states;
  std::vector<OutputSpec> outputs;
  std::vector<GroupSpec> outputGroups;
  bool nullOutputPtrs = false;
  int32_t calls = 0;
};

// The length is 0 to maxLength inclusive. Taking 1 off the size of the alphabet leaves out its
// closing zero byte, so no text contains an embedded terminator.
std::string SafeText(ByteReader& in, size_t maxLength) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.";
  const size_t length = in.Byte() % (maxLength + 1);
  std::string s;
  for (size_t i = 0; i < length; ++i) s.push_back(kAlphabet[in.Byte() % (sizeof kAlphabet - 1)]);
  return s;
}

// About one byte value in four asks for a conversion; the others return an entry that just repeats
// the signal's own type. ExpectationBuilder never looks at the conversion: the class it expects in
// the file follows the signal's type.
DataConvert DecodeConvert(ByteReader& in, DataTypeId type) {
  DataConvert cv{0, type, type, 0, 0, 0, 1.0, 0, 0.0};
  if (in.Byte() % 4U != 0) return cv;
  cv.conversionNeeded = 1;
  cv.loggedType = in.Byte() % 5U == 0 ? static_cast<DataTypeId>(in.Byte() % 9U) : type;
  cv.originalType = static_cast<DataTypeId>(in.Byte() % 11U);  // 9, 10: multiword numbers
  cv.bitsPerChunk = 32;
  // Types beyond kTypeBoolean have no element size of their own, so 0 to 3 chunks give it. The
  // ordinary types mostly use one chunk; 2 or 3 make SourceBytes size them by chunks as well.
  if (cv.originalType > kTypeBoolean) {
    cv.numChunks = in.Byte() % 4U;
  } else {
    cv.numChunks = in.Byte() % 4U == 0 ? 2 + in.Byte() % 2U : 1;
  }
  cv.isSigned = in.Bit() ? 1 : 0;
  static const double kSlopes[] = {1.0, 0.5, -2.0, 1e-3, 3.0517578125e-05, 1e300};
  cv.fracSlope = in.Pick(kSlopes);
  cv.fixedExponent = static_cast<int32_t>(in.Byte() % 41U) - 20;
  static const double kBiases[] = {0.0, 1.0, 5.0, -3.25, 1e10};
  cv.bias = in.Pick(kBiases);
  return cv;
}

SignalSpec DecodeSignal(ByteReader& in, bool structFormat, int32_t k) {
  SignalSpec s;
  s.type = static_cast<DataTypeId>(in.Byte() % 9U);
  s.complex = in.Byte() % 4U == 0 ? 1 : 0;
  // Frames, like variable sizes, are drawn for the structure formats only. They have exactly two
  // sizes, 1 to 4 rows by 1 to 3 channels, which FrameSize and LoggedCols rely on when they index
  // dims.
  if (structFormat && in.Byte() % 5U == 0) {
    s.frame = 1;
    s.dims = {1 + in.Byte() % 4, 1 + in.Byte() % 3};
  } else {
    static const int32_t kDimCounts[] = {1, 1, 1, 2, 2, 3, 4};
    const int32_t nDims = in.Pick(kDimCounts);
    for (int32_t d = 0; d < nDims; ++d) {
      const uint8_t b = in.Byte();
      s.dims.push_back(b % 16U == 0 ? 0 : 1 + b % 3U);
    }
  }
  s.varDims = structFormat && in.Byte() % 3U == 0;
  static const int32_t kWidths[] = {1, 2, 4, 4, 2, 1, 8};
  for (size_t d = 0; d < s.dims.size(); ++d) s.sizeWidth.push_back(in.Pick(kWidths));
  s.convert = DecodeConvert(in, s.type);
  const uint8_t labelKind = in.Byte() % 5U;
  s.labelNull = labelKind == 0;
  if (labelKind >= 2) s.label = "s" + std::to_string(k) + SafeText(in, 10);
  s.blockNameNull = in.Byte() % 4U == 0;
  if (!s.blockNameNull) s.blockName = "Model/Block" + std::to_string(k) + SafeText(in, 6);
  s.stateName = in.Bit() ? "" : "x" + std::to_string(k);
  s.crossMdlRef = in.Byte() % 2U;
  return s;
}

GroupSpec DecodeGroup(ByteReader& in, bool structFormat, int32_t maxSignals) {
  GroupSpec g;
  const int32_t n = 1 + in.Byte() % static_cast<uint32_t>(maxSignals);
  for (int32_t k = 0; k < n; ++k) g.signals.push_back(DecodeSignal(in, structFormat, k));
  g.blockShape = in.Bit();
  g.titles = SafeText(in, 12);
  g.titleLengths = in.Bit();
  size_t left = g.titles.size();
  for (int32_t k = 0; k < n; ++k) {
    // Each length is capped by what is left, so the pieces never run past the text: for 6
    // characters and draws of 4, 4 and 1 the lengths are 4, 2 and 0. StructVar's substr depends on
    // that, as it throws when it starts beyond the end.
    const size_t length = std::min<size_t>(left, in.Byte() % 5U);
    g.titleLength.push_back(static_cast<int32_t>(length));
    left -= length;
  }
  for (const SignalSpec& s : g.signals) {
    for (int32_t e = 0; e < s.Width(); ++e) g.plotStyles.push_back(static_cast<int8_t>(in.Byte()));
  }
  bool all1d = true, allDouble = true, noComplex = true, noFrame = true, noConvert = true;
  for (const SignalSpec& s : g.signals) {
    all1d &= s.NumDims() == 1;
    allDouble &= s.type == kTypeDouble;
    noComplex &= s.complex == 0;
    noFrame &= s.frame == 0;
    noConvert &= s.convert.conversionNeeded == 0;
  }
  const uint8_t nulls = in.Byte();
  g.nullNumDims = all1d && (nulls & 1U) != 0;
  g.nullDataTypes = allDouble && (nulls & 2U) != 0;
  g.nullComplex = noComplex && (nulls & 4U) != 0;
  g.nullFrame = noFrame && (nulls & 8U) != 0;
  g.nullConverts = noConvert && (nulls & 16U) != 0;
  return g;
}

std::string DecodeName(ByteReader& in, const std::string& base) {
  // Now and then longer than a name field holds; the distinguishing part
  // comes first so that cut names stay distinct.
  if (in.Byte() % 6U == 0) return base + "_" + std::string(69, 'n');
  return base;
}

// Reads the choices in a fixed order, since the meaning of a byte depends on those before it. The
// format comes first because frames, variable sizes and null entries between sources are drawn
// only for the structure formats. Moving or adding a read changes what stored inputs stand for.
Case DecodeCase(ByteReader& in) {
  Case c;
  c.format = static_cast<int32_t>(in.Byte() % 3U);
  const bool structFormat = c.format != kFormatMatrix;
  switch (in.Byte() % 6U) {
    case 0: c.prefix = "rt_"; break;
    case 1: c.prefix = "none"; break;
    case 2: c.prefix = "_sfx"; break;
    case 3: c.prefix = ""; break;
    case 4: c.prefixNull = true; break;
    default: c.prefix = "p"; break;
  }
  switch (in.Byte() % 8U) {
    case 0: case 7: c.maxRows = 0; break;
    case 1: c.maxRows = 1; break;
    case 2: c.maxRows = 2; break;
    case 3: c.maxRows = 5; break;
    case 4: c.maxRows = 1000; break;
    case 5: c.maxRows = 1 + static_cast<int32_t>(in.Word() % 3000U); break;
    default: c.maxRows = 0; break;
  }
  static const int32_t kDecimations[] = {1, 1, 1, 2, 3, 5};
  // Stays between 1 and 20, because the decimation is a divisor in SizeRows and VarPlan::Logged.
  c.decimation = in.Byte() % 7U == 6 ? 1 + in.Byte() % 20U : in.Pick(kDecimations);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  switch (in.Byte() % 12U) {
    case 0: c.finalTime = 1.0; break;
    case 1: c.finalTime = 0.0; break;
    case 2: c.finalTime = -1.0; break;
    case 3: c.finalTime = inf; break;
    case 4: c.finalTime = -inf; break;
    case 5: c.finalTime = nan; break;
    case 6: c.finalTime = 10.0; break;
    case 7: c.finalTime = 1372.0; break;
    case 8: c.finalTime = 0.05; break;
    case 9: c.finalTime = 1e9; break;
    case 10: c.finalTime = 3.5; break;
    default: {
      // Arbitrary bits reach NaN, infinities, tiny and negative values, so SizeRows has to give an
      // answer for any double.
      const uint64_t bits = in.Bits64();
      std::memcpy(&c.finalTime, &bits, sizeof c.finalTime);
      break;
    }
  }
  static const double kSteps[] = {0.001, 0.1, 1.0, 0.3, 0.0, 1e-9, 0.25};
  c.stepSize = in.Byte() % 8U == 7 ? (1 + in.Word() % 1000U) / 1000.0 : in.Pick(kSteps);

  switch (in.Byte() % 4U) {
    case 0: case 1: c.timeName = "tout"; break;
    case 2: c.timeName = ""; break;
    default: c.timeName = "t" + std::string(69, 'x'); break;
  }
  const uint8_t stateSel = in.Byte();
  if ((stateSel & 1U) != 0) c.stateName = DecodeName(in, "xs");
  if ((stateSel & 2U) != 0) c.finalStateName = DecodeName(in, "xf");
  if (!c.stateName.empty() || !c.finalStateName.empty()) c.states = DecodeGroup(in, structFormat, 3);

  const int32_t nNames = static_cast<int32_t>(in.Byte() % 4U);
  for (int32_t i = 0; i < nNames; ++i) {
    OutputSpec o;
    o.name = DecodeName(in, "y" + std::to_string(i));
    // A lone structure output always has its source. A lone matrix output now and then has a null
    // one and is then created but never fed. With several outputs a null source means that the
    // variable is not created at all.
    o.hasSource = nNames == 1 ? (structFormat || in.Byte() % 6U != 0) : in.Byte() % 4U != 0;
    if (nNames == 1 || o.hasSource) {
      o.group = static_cast<int32_t>(c.outputGroups.size());
      c.outputGroups.push_back(DecodeGroup(in, structFormat, nNames == 1 ? 3 : 2));
      if (nNames == 1 && structFormat) {
        for (size_t k = 0; k < c.outputGroups.back().signals.size(); ++k) o.nullBefore.push_back(in.Bit());
      }
    }
    c.outputs.push_back(o);
  }
  // A single matrix output may come without any source table: created, never fed.
  c.nullOutputPtrs = !structFormat && nNames == 1 && in.Byte() % 8U == 0;

  static const int32_t kCalls[] = {0, 1, 2, 3, 999, 1000, 1001, 1025, 2500};
  // The listed counts sit around the limits of the buffers: 999 to 1001 around a row limit of
  // 1000, and 1025 one past the 1024 rows of a default buffer. Otherwise any count from 0 to 3000
  // may come.
  c.calls = in.Byte() % 10U == 9 ? static_cast<int32_t>(in.Word() % 3001U) : in.Pick(kCalls);
  return c;
}

// ---------------------------------------------------------------------------
// Expectation: what the configuration should produce

std::string BuildName(const Case& c, const std::string& varName) {
  auto cut = [](const std::string& s) { return s.substr(0, kMaxNameLength); };
  // Null and "none" both mean no prefix, and a text starting with an underscore goes behind the
  // name: tout becomes tout_sfx, but rt_tout with rt_. The cut comes last, so a 70-character name
  // loses such a suffix altogether.
  if (c.prefixNull || c.prefix == "none") return cut(varName);
  if (!c.prefix.empty() && c.prefix[0] == '_') return cut(varName + c.prefix);
  return cut(c.prefix + varName);
}

struct Capacity {
  double bytesForGuard = 0.0;
  int64_t rows = 0;
  bool circular = false;
};

// Expected buffer size from final time, step size and row limit. A positive finite final time
// gives a number of samples, 0 gives the rows of one update, and the rest (negative, infinite,
// NaN) has no usable span. A row limit makes the buffer circular where it is smaller than the
// computed size, and always where there is no span.
Capacity SizeRows(const Case& c, int32_t maxRows, int32_t frameSize, bool frame) {
  Capacity cap;
  const double start = 0.0;
  const double finalTime = c.finalTime;
  const double step = c.stepSize;
  if (finalTime > start && finalTime != std::numeric_limits<double>::infinity()) {
    // Every variable's sample time is the step size.
    const double h = step;
    // Dividing by a step size of 0 is avoided: the size is the limit plus one, so a limit of 5
    // gives 6 and is then cut back to 5 circular rows, and no limit gives one row that can grow.
    if (h == 0.0) {
      cap.rows = static_cast<int64_t>(maxRows) + 1;
    } else {
      const double span = finalTime - start;
      // For a span of 1.0 and a step of 0.3, floor gives 3 and n is 4; as 1.0 lies beyond 3 steps,
      // n becomes 5. With decimation 2 this is 2.5, then 3.5, and the cast leaves 3 rows, so a
      // fraction is rounded up.
      double n = 1.0 + std::floor(span / h);
      if (span > h * (n - 1.0)) n = n + 1.0;
      if (frame) n = n * frameSize;
      n = n / c.decimation;
      if (n != std::floor(n)) n = n + 1.0;
      // The count is capped at the largest 32-bit integer, as with a final time of 1e9 and a step
      // of 0.001. For doubles without a row limit that is far beyond kGuardBytes, which is one way
      // to reach the refusal.
      cap.rows = n <= 2147483647.0 ? static_cast<int64_t>(n) : 2147483647;
    }
    if (maxRows > 0 && maxRows < cap.rows) {
      cap.rows = maxRows;
      cap.circular = true;
    }
  } else if (finalTime == start) {
    cap.rows = frameSize;
    if (maxRows > 0 && maxRows < cap.rows) {
      cap.rows = maxRows;
      cap.circular = true;
    }
  } else if (maxRows > 0) {
    cap.rows = maxRows;
    cap.circular = true;
  } else if (step == 0.0) {
    cap.rows = static_cast<int64_t>(maxRows) + 1;
  } else {
    // With no span, no limit and a step other than 0 the buffer has 1024 circular rows; a run of
    // 2500 updates with decimation 1 then keeps the last 1024.
    cap.rows = 1024;
    cap.circular = true;
  }
  return cap;
}

size_t ElementSize(DataTypeId type) {
  static const size_t kSizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
  return type >= 0 && type <= kTypeBoolean ? kSizes[type] : 0;
}

// One CreateLogVar of the start of logging.
struct VarPlan {
  DataTypeId type = kTypeDouble;
  int32_t complex = 0;
  int32_t nCols = 1;
  int32_t vdCols = 0;  // value-dimensions columns held in a buffer
  Capacity cap;
  int64_t attempts = 0;  // rows offered by the appends of the run

  // The first row offered is logged and then every decimation-th: 5 attempts with decimation 2 log
  // rows 0, 2 and 4, so (5 - 1) / 2 + 1 = 3. No attempts must be caught first, as the formula
  // would give 1 for a decimation above 1.
  int64_t Logged(int32_t decimation) const { return attempts == 0 ? 0 : (attempts - 1) / decimation + 1; }
  int64_t RowsWritten(int32_t decimation) const {
    const int64_t logged = Logged(decimation);
    return cap.circular ? std::min(logged, cap.rows) : logged;
  }
  // Whether the buffer held spare rows at the end (a growable one grows by 1024 rows).
  bool Trimmed(int32_t decimation) const {
    // A growable buffer of 1 row that logs 3 grows once to 1025 rows and so ends with spare ones,
    // while one filled to its last row does not. StructVar needs this for signals of fixed size.
    const int64_t logged = Logged(decimation);
    int64_t rows = cap.rows;
    if (!cap.circular && logged > rows) rows += (logged - rows + 1023) / 1024 * 1024;
    return logged < rows;
  }
  // Memory the buffer really takes, used by BoundCase. Unlike bytesForGuard it counts the
  // imaginary part and the 8-byte entries of the size columns.
  double BufferBytes() const {
    const double es = static_cast<double>(ElementSize(type));
    const double rows = static_cast<double>(cap.rows);
    return es * rows * nCols * (complex != 0 ? 2 : 1) + 8.0 * rows * vdCols;
  }
};

// A matrix or structure as a reader sees it.
struct Node {
  std::string name;
  std::string cls;  // "double", ..., "char", "struct"
  bool logical = false;
  bool complex = false;
  std::vector<int64_t> dims;
  std::vector<std::string> fields;
  std::vector<Node> children;  // all fields of element 1, then of element 2, ...
  // hasText and hasRange turn on the comparison of contents. Without either, Compare checks name,
  // class, flags, shape, fields and children but not the values.
  bool hasText = false;
  std::string text;
  bool hasRange = false;  // a column of evenly spaced doubles
  double first = 0.0;
  double step = 0.0;
  std::vector<uint8_t> data;  // filled by the file walker
};

// A boolean is stored with class uint8 and told apart by the logical flag alone. The type must be
// 0 to 8, as it indexes the table directly.
const char* ClassName(DataTypeId type) {
  static const char* const kNames[] = {"double", "single", "int8",   "uint8", "int16",
                                       "uint16", "int32",  "uint32", "uint8"};
  return kNames[type];
}

// A signal with one size gives rows by columns, so 10 rows of 4 elements are 10x4. With two or
// more sizes the row count becomes the last dimension, so 10 rows of 2x3 are 2x3x10.
Node MatrixNode(const std::string& name, DataTypeId type, int32_t complex,
                const std::vector<int32_t>& dims, int32_t nCols, int64_t rows) {
  Node n;
  n.name = name;
  n.cls = ClassName(type);
  n.logical = type == kTypeBoolean;
  n.complex = complex != 0;
  if (dims.size() < 2) {
    n.dims = {rows, nCols};
  } else {
    n.dims.assign(dims.begin(), dims.end());
    n.dims.push_back(rows);
  }
  return n;
}

// With 10 attempts, decimation 3 and a circular buffer of 2 rows, steps 0, 3, 6 and 9 are logged
// and the last two kept: first is (4 - 2) * 3 = 6 and step is 3, so the rows hold 6 and 9.
Node TimeNode(const std::string& name, const VarPlan& plan, int32_t decimation) {
  Node n = MatrixNode(name, kTypeDouble, 0, {1}, 1, plan.RowsWritten(decimation));
  // The step index is logged as the time; the rows held are the last ones logged.
  const int64_t logged = plan.attempts == 0 ? 0 : (plan.attempts - 1) / decimation + 1;
  n.hasRange = true;
  n.first = static_cast<double>((logged - n.dims[0]) * decimation);
  n.step = decimation;
  return n;
}

// Empty text is expected as a 0x0 matrix, not 1x0; other text is a single row.
Node CharNode(const std::string& name, const std::string& text) {
  Node n;
  n.name = name;
  n.cls = "char";
  n.dims = {text.empty() ? 0 : 1, static_cast<int64_t>(text.size())};
  n.hasText = true;
  n.text = text;
  return n;
}

Node DoubleRow(const std::string& name, int32_t nRows, int32_t nCols, const std::vector<int32_t>& dims) {
  Node n;
  n.name = name;
  n.cls = "double";
  if (dims.size() < 2) {
    n.dims = {nRows, nCols};
  } else {
    n.dims.assign(dims.begin(), dims.end());
    n.dims.push_back(nRows);
  }
  return n;
}

// When startFails is set, variables stays empty and fileWritten false, while plans still holds the
// entries up to and including the refused one.
struct Expectation {
  bool startFails = false;
  std::vector<Node> variables;  // in file order
  bool fileWritten = false;
  std::vector<VarPlan> plans;   // in creation order
};

// Shape of a matrix-format variable fed from a group: all signals side by
// side (one signal keeps its own dimensions), or only the first signal.
struct MatrixShape {
  int32_t nCols = 0;
  std::vector<int32_t> dims;
  DataTypeId type = kTypeDouble;
  int32_t complex = 0;
};

// One signal keeps its sizes, several are flattened: 2x3 next to 4 gives a vector of 10. Type and
// complexity are taken from the first signal, even if the others differ. With allSignals false the
// later signals are ignored.
MatrixShape ShapeOf(const GroupSpec& g, bool allSignals) {
  MatrixShape s;
  const SignalSpec& first = g.signals[0];
  if (allSignals) {
    for (const SignalSpec& sig : g.signals) s.nCols += sig.Width();
  } else {
    s.nCols = first.Width();
  }
  if (!allSignals || g.signals.size() == 1) {
    s.dims = first.dims;
  } else {
    s.dims = {s.nCols};
  }
  s.type = first.type;
  s.complex = first.complex;
  return s;
}

// Works out the expected file without calling the engine. Every Plan call stands for one variable
// created, so the calls must follow the order of creation: the first refused plan ends the list.
// The plans and the refusal build up in members, so each object is good for one Build.
class ExpectationBuilder {
 public:
  explicit ExpectationBuilder(const Case& c) : c_(c) {}

  Expectation Build() {
    Expectation e;
    std::vector<Node> matrices;
    std::vector<Node> structs;
    const bool structFormat = c_.format != kFormatMatrix;
    const int64_t calls = c_.calls;

    if (!c_.timeName.empty()) {
      VarPlan p = Plan(kTypeDouble, 0, 1, 0, c_.maxRows, 1, false, calls);
      matrices.push_back(TimeNode(BuildName(c_, c_.timeName), p, c_.decimation));
    }
    if (!c_.stateName.empty() || !c_.finalStateName.empty()) {
      if (!structFormat) {
        const MatrixShape shape = ShapeOf(c_.states, true);
        if (!c_.stateName.empty()) matrices.push_back(MatrixVar(c_.stateName, shape, c_.maxRows, calls));
        if (!c_.finalStateName.empty()) matrices.push_back(MatrixVar(c_.finalStateName, shape, 1, calls));
      } else {
        std::vector<int64_t> all(c_.states.signals.size(), calls);
        if (!c_.stateName.empty()) structs.push_back(StructVar(c_.stateName, c_.states, c_.maxRows, calls, all));
        if (!c_.finalStateName.empty()) structs.push_back(StructVar(c_.finalStateName, c_.states, 1, calls, all));
      }
    }
    const int32_t nNames = static_cast<int32_t>(c_.outputs.size());
    for (const OutputSpec& o : c_.outputs) {
      if (o.group < 0) continue;
      const GroupSpec& g = c_.outputGroups[o.group];
      const std::string name = o.name.substr(0, kMaxNameLength);
      if (!structFormat) {
        // An output without a source is still planned and takes its place in the order of
        // creation, but with no attempts it has no rows and drops out of the file below.
        const bool fed = !c_.nullOutputPtrs && o.hasSource;
        matrices.push_back(MatrixVar(name, ShapeOf(g, nNames == 1), c_.maxRows, fed ? calls : 0));
      } else {
        // One output feeds every signal; of several, each feeds its first signal only.
        std::vector<int64_t> offered(g.signals.size(), 0);
        for (size_t k = 0; k < offered.size(); ++k) offered[k] = (nNames == 1 || k == 0) ? calls : 0;
        structs.push_back(StructVar(name, g, c_.maxRows, calls, offered));
      }
    }

    e.plans = plans_;
    e.startFails = refused_;
    if (!e.startFails) {
      for (Node& m : matrices) {
        // The row count is the first dimension of a 2-D node and the last one otherwise. Matrices
        // without rows are not expected in the file, while structures are, even with empty values.
        // A matrix with rows but no columns stays in.
        if (m.dims[m.dims.size() < 3 ? 0 : m.dims.size() - 1] > 0) e.variables.push_back(m);
      }
      for (Node& s : structs) e.variables.push_back(s);
      e.fileWritten = !e.variables.empty();
    }
    return e;
  }

 private:
  VarPlan Plan(DataTypeId type, int32_t complex, int32_t nCols, int32_t vdCols, int32_t maxRows,
               int32_t frameSize, bool frame, int64_t attempts) {
    VarPlan p;
    p.type = type;
    p.complex = complex;
    p.nCols = nCols;
    p.vdCols = vdCols;
    p.cap = SizeRows(c_, maxRows, frameSize, frame);
    p.cap.bytesForGuard = static_cast<double>(ElementSize(type)) * static_cast<double>(p.cap.rows) * nCols;
    // A call offers frameSize rows, so 10 calls of a frame of 4 count as 40 attempts, and
    // decimation picks from rows, not calls.
    p.attempts = attempts * frameSize;
    // The start stops at the first refused variable.
    if (!refused_) {
      // Once a variable is refused, later calls still return a plan so that the nodes can be
      // built, but they are no longer recorded, and Build drops the nodes.
      plans_.push_back(p);
      if (p.cap.bytesForGuard >= kGuardBytes) refused_ = true;
    }
    return p;
  }

  Node MatrixVar(const std::string& varName, const MatrixShape& shape, int32_t maxRows, int64_t calls) {
    const VarPlan p = Plan(shape.type, shape.complex, shape.nCols, 0, maxRows, 1, false, calls);
    return MatrixNode(BuildName(c_, varName), shape.type, shape.complex, shape.dims, shape.nCols,
                      p.RowsWritten(c_.decimation));
  }

  // Expected structure variable: a time field and a 1xN structure array of signals. The plans are
  // made in the order of creation, the time first and then each signal's values. Children are
  // pushed signal by signal in the order of sig.fields, the order in which MatWalker reads them
  // back.
  Node StructVar(const std::string& varName, const GroupSpec& g, int32_t maxRows, int64_t calls,
                 const std::vector<int64_t>& offered) {
    Node s;
    s.name = BuildName(c_, varName);
    s.cls = "struct";
    s.dims = {1, 1};
    s.fields = {"time", "signals"};
    if (c_.format == kFormatStructWithTime) {
      const VarPlan p = Plan(kTypeDouble, 0, 1, 0, maxRows, 1, false, calls);
      s.children.push_back(TimeNode("time", p, c_.decimation));
    } else {
      s.children.push_back(DoubleRow("time", 0, 0, {}));
    }

    Node sig;
    sig.name = "signals";
    sig.cls = "struct";
    sig.dims = {1, static_cast<int64_t>(g.signals.size())};
    bool anyVarDims = false;
    // All elements of a structure array share the same fields, so one variable-size signal gives
    // valueDimensions to its fixed-size neighbours too.
    for (const SignalSpec& x : g.signals) anyVarDims |= x.varDims;
    sig.fields = {"values"};
    if (anyVarDims) sig.fields.push_back("valueDimensions");
    sig.fields.push_back("dimensions");
    sig.fields.push_back("label");
    if (g.blockShape) {
      sig.fields.insert(sig.fields.end(), {"blockName", "stateName", "inReferencedModel"});
    } else {
      sig.fields.insert(sig.fields.end(), {"title", "plotStyle"});
    }
    size_t titleAt = 0;
    for (size_t k = 0; k < g.signals.size(); ++k) {
      const SignalSpec& x = g.signals[k];
      // Variable-size frame data gets a single size column, other variable-size signals one for
      // each declared dimension, and signals of fixed size none.
      const int32_t vdCols = x.varDims ? (x.frame != 0 ? 1 : x.NumDims()) : 0;
      const VarPlan p = Plan(x.type, x.complex, x.LoggedCols(), vdCols, maxRows, x.FrameSize(),
                             x.frame != 0, offered[k]);
      const int64_t rows = p.RowsWritten(c_.decimation);
      // A frame of {4, 3} is expected as rows of 3 channels, so its values are rows by 3 and not a
      // block of 4x3 by rows.
      const std::vector<int32_t> valueDims = x.frame != 0 ? std::vector<int32_t>{x.dims[1]} : x.dims;
      sig.children.push_back(MatrixNode("values", x.type, x.complex, valueDims, x.LoggedCols(), rows));
      if (anyVarDims) {
        // A signal of fixed size has an empty buffer, which only takes the row count when trimmed.
        const bool emptyTakesRows = !x.varDims && p.Trimmed(c_.decimation);
        sig.children.push_back(DoubleRow("valueDimensions",
                                         x.varDims || emptyTakesRows ? static_cast<int32_t>(rows) : 0,
                                         vdCols, {}));
      }
      sig.children.push_back(DoubleRow("dimensions", 1, x.NumDims(), {}));
      sig.children.push_back(CharNode("label", x.labelNull ? "" : x.label));
      if (g.blockShape) {
        sig.children.push_back(CharNode("blockName", x.blockNameNull ? "" : x.blockName));
        sig.children.push_back(CharNode("stateName", x.stateName));
        Node flag = DoubleRow("inReferencedModel", 1, 1, {});
        flag.logical = true;
        sig.children.push_back(flag);
      } else {
        // Without lengths every signal gets the whole title text. With them the text is cut in
        // sequence: abcdef with lengths 4 and 2 gives abcd and ef, with titleAt holding the start
        // of the next piece.
        std::string title = g.titles;
        if (g.titleLengths) {
          title = g.titles.substr(titleAt, static_cast<size_t>(g.titleLength[k]));
          titleAt += static_cast<size_t>(g.titleLength[k]);
        }
        sig.children.push_back(CharNode("title", title));
        const int32_t width = x.Width();
        sig.children.push_back(DoubleRow("plotStyle", width > 0 ? 1 : 0, width, x.dims));
      }
    }
    s.children.push_back(sig);
    return s;
  }

  const Case& c_;
  std::vector<VarPlan> plans_;
  bool refused_ = false;
};

// Imposes a row limit while some variable would take a large buffer without
// being refused outright, and fewer steps when they would append too much.
void BoundCase(Case& c, ByteReader& in) {
  // The first round draws a limit of 1 to 2000 rows, and if the buffers are still too large the
  // second sets it to 1. The expectation is rebuilt each time, because a limit can also change
  // which variables are refused.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Expectation e = ExpectationBuilder(c).Build();
    bool large = false;
    double total = 0.0;
    for (const VarPlan& p : e.plans) {
      if (p.cap.bytesForGuard >= kGuardBytes) continue;
      large |= p.BufferBytes() > kMaxBufferBytes;
      total += p.BufferBytes();
    }
    if (!large && total <= kMaxTotalBufferBytes) break;
    c.maxRows = attempt == 0 ? 1 + static_cast<int32_t>(in.Word() % 2000U) : 1;
  }
  if (c.calls == 0) return;
  int64_t perCall = 0;
  for (const VarPlan& p : ExpectationBuilder(c).Build().plans) {
    // attempts / calls is the number of rows one call offers, 0 for a variable that is not fed.
    // With 100 elements in all per call, the run is held to 50000 / 100 = 500 calls. Zero calls
    // returned earlier because of this division.
    perCall += static_cast<int64_t>(p.nCols) * (p.attempts / c.calls);
  }
  if (perCall > 0) c.calls = static_cast<int32_t>(std::min<int64_t>(c.calls, kMaxAppendedElements / perCall));
}

// ---------------------------------------------------------------------------
// The run: LogInfo and SignalInfo tables built from the configuration

size_t SourceBytes(DataTypeId type, int32_t complex, const DataConvert* cv, int64_t elements) {
  const size_t n = static_cast<size_t>(elements);
  if (cv != nullptr && cv->conversionNeeded != 0) {
    const size_t cf = complex != 0 ? 2 : 1;
    if (cv->numChunks > 1 || cv->originalType < 0 || cv->originalType > kTypeBoolean) {
      // Multiword and chunked numbers are sized by their chunks: 2 chunks of 32 bits are 8 bytes
      // an element, or 16 when complex. No chunks at all give an empty buffer.
      const size_t wb = static_cast<size_t>(cv->bitsPerChunk * (cv->numChunks > 0 ? cv->numChunks : 0) / 8);
      return n * cf * wb;
    }
    if (cv->originalType == kTypeBoolean) return n * cf;
    return n * cf * ElementSize(cv->originalType);
  }
  if (complex != 0) return n * (type == kTypeBoolean ? 1 : 2 * ElementSize(type));
  return n * ElementSize(type);
}

// Storage behind one SignalInfo.
struct GroupTables {
  std::vector<int32_t> widths, numDims, dims, currSigDimsSize, dataTypes, complexSignals, frameData,
      titleLengths, plotStyles;
  std::vector<uint8_t> isVarDims, crossMdlRef;
  std::vector<std::vector<uint8_t>> currentSizes;  // one 8-byte integer slot per dimension entry
  std::vector<const void*> currSigDims;
  std::vector<const char*> labels, blockNames, stateNames;
  std::vector<DataConvert> converts;
  SignalInfo si{};

  // Fills all vectors first and takes their addresses last, since a push_back may move a vector's
  // storage. The tables also point into the strings of g, which must outlive them. Meant for one
  // call per object: a second would append to the same tables.
  void Build(const GroupSpec& g, bool structFormat) {
    for (const SignalSpec& s : g.signals) {
      widths.push_back(s.Width());
      numDims.push_back(s.NumDims());
      for (size_t d = 0; d < s.dims.size(); ++d) {
        dims.push_back(s.dims[d]);
        currSigDimsSize.push_back(s.sizeWidth[d]);
        currentSizes.emplace_back(8, 0);
      }
      dataTypes.push_back(s.type);
      complexSignals.push_back(s.complex);
      frameData.push_back(s.frame);
      isVarDims.push_back(s.varDims ? 1 : 0);
      crossMdlRef.push_back(s.crossMdlRef);
      labels.push_back(s.labelNull ? nullptr : s.label.c_str());
      blockNames.push_back(s.blockNameNull ? nullptr : s.blockName.c_str());
      stateNames.push_back(s.stateName.c_str());
      converts.push_back(s.convert);
    }
    for (std::vector<uint8_t>& slot : currentSizes) currSigDims.push_back(slot.data());
    titleLengths = g.titleLength;
    plotStyles = g.plotStyles;
    plotStyles.push_back(0);  // a table even when every signal is empty

    si.numSignals = static_cast<int32_t>(g.signals.size());
    si.widths = widths.data();
    si.numDims = g.nullNumDims ? nullptr : numDims.data();
    si.dims = dims.data();
    si.isVarDims = isVarDims.data();
    si.currSigDims = currSigDims.data();
    si.currSigDimsSize = currSigDimsSize.data();
    si.dataTypes = g.nullDataTypes ? nullptr : dataTypes.data();
    si.complexSignals = g.nullComplex ? nullptr : complexSignals.data();
    si.frameData = g.nullFrame ? nullptr : frameData.data();
    si.dataConverts = g.nullConverts ? nullptr : converts.data();
    if (structFormat) {
      si.labels = labels.data();
      if (g.blockShape) {
        si.blockNames = blockNames.data();
        si.stateNames = stateNames.data();
        si.crossMdlRef = crossMdlRef.data();
      } else {
        si.titles = g.titles.c_str();
        si.titleLengths = g.titleLengths ? titleLengths.data() : nullptr;
        si.plotStyles = plotStyles.data();
      }
    }
  }

  // Current sizes of the variable-size signals for the next step.
  void SetCurrentSizes(const GroupSpec& g, ByteReader& in, Filler& fill) {
    size_t d = 0;
    for (const SignalSpec& s : g.signals) {
      // d counts dimension entries over all signals. It must also advance for signals of fixed
      // size, which the continue in the body allows, or later signals would write into the wrong
      // slots.
      for (size_t j = 0; j < s.dims.size(); ++j, ++d) {
        if (!s.varDims) continue;
        // A zero byte, also what used-up input gives, is replaced by filler, so that long runs
        // still see changing sizes.
        uint8_t b = in.Byte();
        if (b == 0) b = fill.Next();
        // Mostly within the declared size, now and then one beyond it or 300.
        uint64_t value = b == 255 ? 300 : b % static_cast<uint32_t>(s.dims[j] + 2);
        // The full 8 bytes are written whatever the width in currSigDimsSize. On a little-endian
        // machine a read of 1 byte then takes the low byte, so 300 arrives as 44.
        std::memcpy(currentSizes[d].data(), &value, sizeof value);
      }
    }
  }
};

struct Sources {
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<const void*> ptrs;

  // Allocates a source and fills it. An empty one has no data pointer to count on, so the object's
  // own address stands in: it is not null, and null would mean a missing source. Pointers handed
  // out earlier stay good when buffers grows, as moving the inner vectors keeps their storage.
  const void* Add(size_t bytes, Filler& fill) {
    buffers.emplace_back(bytes);
    for (uint8_t& b : buffers.back()) b = fill.Next();
    return buffers.back().empty() ? static_cast<const void*>(this) : buffers.back().data();
  }
};

// Source pointers of a group: one per signal in the structure formats, and in
// the matrix format one per signal for the states (side by side) or one
// buffer of all columns for an output.
std::vector<const void*> GroupSources(const GroupSpec& g, bool structFormat, bool concatenated,
                                      bool allSignals, Sources& sources, Filler& fill) {
  std::vector<const void*> ptrs;
  if (structFormat) {
    for (const SignalSpec& s : g.signals) {
      const DataConvert* cv = g.nullConverts ? nullptr : &s.convert;
      const int64_t elements = static_cast<int64_t>(s.FrameSize()) * s.LoggedCols();
      ptrs.push_back(sources.Add(SourceBytes(s.type, s.complex, cv, elements), fill));
    }
    return ptrs;
  }
  const MatrixShape shape = ShapeOf(g, allSignals);
  if (concatenated) {
    // States of the matrix format end up in one variable, so every source is sized with the first
    // signal's type and complexity, and no conversion is considered.
    const size_t es = ElementSize(shape.type) * (shape.complex != 0 ? 2 : 1);
    for (const SignalSpec& s : g.signals) ptrs.push_back(sources.Add(es * static_cast<size_t>(s.Width()), fill));
    return ptrs;
  }
  const DataConvert* cv = g.nullConverts ? nullptr : &g.signals[0].convert;
  ptrs.push_back(sources.Add(SourceBytes(shape.type, shape.complex, cv, shape.nCols), fill));
  return ptrs;
}

// ---------------------------------------------------------------------------
// File walker: the MAT-file structure, element by element

class MatWalker {
 public:
  explicit MatWalker(const std::vector<uint8_t>& bytes) : b_(bytes) {}

  // Reads one top-level element after another until the bytes run out exactly; a file with just
  // the header gives an empty list. The error text describes the first problem met, and the nodes
  // read before it remain in out.
  bool Walk(std::vector<Node>* out, std::string* error) {
    if (b_.size() < 128) return Fail(error, "file shorter than its 128-byte header");
    static const char kText[] = "MATLAB 5.0 MAT-file";
    if (std::memcmp(b_.data(), kText, sizeof kText - 1) != 0) return Fail(error, "header text");
    for (size_t i = sizeof kText - 1; i < 124; ++i) {
      if (b_[i] != ' ') return Fail(error, "header byte " + std::to_string(i) + " is not a space");
    }
    // Version 0x0100 and the indicator in little-endian order. U32 assembles numbers low byte
    // first, so a file of the other byte order has to be turned away here.
    if (b_[124] != 0x00 || b_[125] != 0x01 || b_[126] != 'I' || b_[127] != 'M') {
      return Fail(error, "header version or endian indicator");
    }
    size_t pos = 128;
    while (pos < b_.size()) {
      Element e;
      if (!ReadElement(&pos, b_.size(), &e, error)) return false;
      if (e.type != 14) return Fail(error, "top-level element of type " + std::to_string(e.type));
      Node n;
      if (!ReadMatrix(e.data, e.data + e.nBytes, &n, error)) return false;
      out->push_back(n);
    }
    return true;
  }

 private:
  struct Element {
    uint32_t type = 0;
    uint32_t nBytes = 0;
    size_t data = 0;
  };

  static bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
  }

  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(b_[at]) | static_cast<uint32_t>(b_[at + 1]) << 8 |
           static_cast<uint32_t>(b_[at + 2]) << 16 | static_cast<uint32_t>(b_[at + 3]) << 24;
  }

  bool ReadElement(size_t* pos, size_t end, Element* e, std::string* error) const {
    if (end - *pos < 8) return Fail(error, "truncated tag at " + std::to_string(*pos));
    const uint32_t first = U32(*pos);
    // A tag whose upper 16 bits are not zero is the small form, with size and type in one word and
    // up to 4 data bytes behind it: 0x00020001 is 2 bytes of type 1. It takes 8 bytes in all.
    if ((first >> 16) != 0) {
      e->type = first & 0xFFFFu;
      e->nBytes = first >> 16;
      if (e->nBytes > 4) return Fail(error, "small element of more than 4 bytes");
      e->data = *pos + 4;
      for (size_t i = e->nBytes; i < 4; ++i) {
        if (b_[*pos + 4 + i] != 0) return Fail(error, "non-zero padding of a small element");
      }
      *pos += 8;
      return true;
    }
    e->type = first;
    e->nBytes = U32(*pos + 4);
    e->data = *pos + 8;
    // Data is padded to 8 bytes, so 13 bytes take 16. The sum is done in 64 bits because a size
    // near 4 GiB would wrap in 32, and the result is checked against the container before a
    // padding byte is read.
    const uint64_t padded = (static_cast<uint64_t>(e->nBytes) + 7) / 8 * 8;
    if (padded > end - e->data) {
      return Fail(error, "element at " + std::to_string(*pos) + " of " + std::to_string(e->nBytes) +
                             " bytes runs past its container");
    }
    for (uint64_t i = e->nBytes; i < padded; ++i) {
      if (b_[e->data + i] != 0) return Fail(error, "non-zero padding after an element");
    }
    *pos = e->data + static_cast<size_t>(padded);
    return true;
  }

  // Bytes of one element of a numeric data type; 0 for any other type.
  static size_t PayloadSize(uint32_t miType) {
    switch (miType) {
      case 9: return 8;
      case 7: case 5: case 6: return 4;
      case 3: case 4: return 2;
      case 1: case 2: return 1;
      default: return 0;
    }
  }

  // Parses one matrix between pos and end and calls itself for the field values of a structure.
  // Flags, dimensions and name must come in that order. Every inner read is limited by this
  // matrix's own end, so a wrong size cannot reach into the next variable.
  bool ReadMatrix(size_t pos, size_t end, Node* n, std::string* error) const {
    Element flags, dims, name;
    if (!ReadElement(&pos, end, &flags, error)) return false;
    if (flags.type != 6 || flags.nBytes != 8) return Fail(error, "array flags element");
    const uint32_t word = U32(flags.data);
    const uint32_t cls = word & 0xFFu;
    n->logical = (word & 0x200u) != 0;
    n->complex = (word & 0x800u) != 0;
    if (!ReadElement(&pos, end, &dims, error)) return false;
    if (dims.type != 5 || dims.nBytes % 4 != 0 || dims.nBytes < 8) return Fail(error, "dimensions element");
    int64_t numel = 1;
    for (uint32_t i = 0; i < dims.nBytes / 4; ++i) {
      const int32_t d = static_cast<int32_t>(U32(dims.data + 4 * i));
      if (d < 0) return Fail(error, "negative dimension");
      n->dims.push_back(d);
      // Saturates far above any file size instead of overflowing.
      constexpr int64_t kHuge = int64_t{1} << 40;
      // With 2^40 as the ceiling, the later product with the element size stays well within 64
      // bits. A size of 0 makes the count 0, whatever the other sizes are.
      numel = (d != 0 && numel > kHuge / d) ? kHuge : numel * d;
    }
    if (!ReadElement(&pos, end, &name, error)) return false;
    if (name.type != 1) return Fail(error, "array name element");
    n->name.assign(reinterpret_cast<const char*>(b_.data() + name.data), name.nBytes);
    const std::string where = "matrix '" + n->name + "': ";

    if (cls == 2) {
      n->cls = "struct";
      Element length, names;
      if (!ReadElement(&pos, end, &length, error)) return false;
      if (length.type != 5 || length.nBytes != 4) return Fail(error, where + "field-name length element");
      const uint32_t slot = U32(length.data);
      // A slot of 0 has to be refused here, because the code below divides by it.
      if (slot == 0 || slot > 64) return Fail(error, where + "field-name length " + std::to_string(slot));
      if (!ReadElement(&pos, end, &names, error)) return false;
      if (names.type != 1 || names.nBytes % slot != 0) return Fail(error, where + "field names element");
      for (uint32_t f = 0; f < names.nBytes / slot; ++f) {
        const char* p = reinterpret_cast<const char*>(b_.data() + names.data + f * slot);
        n->fields.emplace_back(p, strnlen(p, slot));
      }
      // All fields of the first element come first, then those of the second. If the dimensions
      // claim more elements than there are, ReadElement runs out of bytes and ends the loop.
      for (int64_t k = 0; k < numel * static_cast<int64_t>(n->fields.size()); ++k) {
        Element field;
        if (!ReadElement(&pos, end, &field, error)) return false;
        if (field.type != 14) return Fail(error, where + "field value is not a matrix");
        Node child;
        if (!ReadMatrix(field.data, field.data + field.nBytes, &child, error)) return false;
        n->children.push_back(child);
      }
    } else {
      static const char* const kClasses[] = {"", "", "", "", "char", "", "double", "single", "int8",
                                             "uint8", "int16", "uint16", "int32", "uint32"};
      // Data type that each class must be stored in, 0 for a class that is not accepted. Class 6
      // (double) must come as type 9 and char as 16-bit units of type 4, so data stored in a
      // smaller type to save space is rejected.
      static const uint32_t kMiTypes[] = {0, 0, 0, 0, 4, 0, 9, 7, 1, 2, 3, 4, 5, 6};
      if (cls >= 14 || kMiTypes[cls] == 0) return Fail(error, where + "class " + std::to_string(cls));
      n->cls = kClasses[cls];
      const int parts = n->complex ? 2 : 1;
      for (int part = 0; part < parts; ++part) {
        Element re;
        if (!ReadElement(&pos, end, &re, error)) return false;
        const size_t es = PayloadSize(re.type);
        if (re.type != kMiTypes[cls] || es == 0) {
          return Fail(error, where + "data of type " + std::to_string(re.type));
        }
        // Shape and byte count must agree for each part: a 10x4 matrix of doubles needs 320 bytes,
        // and a complex one 320 bytes twice.
        if (static_cast<uint64_t>(re.nBytes) != static_cast<uint64_t>(numel) * es) {
          return Fail(error, where + std::to_string(re.nBytes) + " data bytes for " +
                                 std::to_string(numel) + " elements");
        }
        if (part == 0) n->data.assign(b_.begin() + static_cast<std::ptrdiff_t>(re.data),
                                      b_.begin() + static_cast<std::ptrdiff_t>(re.data + re.nBytes));
      }
    }
    if (pos != end) return Fail(error, where + "trailing bytes inside the element");
    return true;
  }

  const std::vector<uint8_t>& b_;
};

std::string Dims(const std::vector<int64_t>& dims) {
  std::string s;
  for (int64_t d : dims) {
    if (!s.empty()) s += 'x';
    s += std::to_string(d);
  }
  return s;
}

// Reports the first difference, with the path of names leading to it, or an empty text. Shape,
// fields and child count are compared before any contents, because the loops below index by the
// expected sizes.
std::string Compare(const Node& want, const Node& got, const std::string& path) {
  const std::string at = path + "/" + want.name;
  if (got.name != want.name) return at + ": name '" + got.name + "'";
  if (got.cls != want.cls) return at + ": class " + got.cls + ", expected " + want.cls;
  if (got.logical != want.logical) return at + ": logical flag";
  if (got.complex != want.complex) return at + ": complex flag";
  if (got.dims != want.dims) return at + ": dimensions " + Dims(got.dims) + ", expected " + Dims(want.dims);
  if (got.fields != want.fields) return at + ": field names";
  if (got.children.size() != want.children.size()) return at + ": number of field values";
  for (size_t k = 0; k < want.children.size(); ++k) {
    const std::string e = Compare(want.children[k], got.children[k], at);
    if (!e.empty()) return e;
  }
  if (want.hasText) {
    std::string text;
    for (size_t i = 0; i + 1 < got.data.size(); i += 2) {
      text.push_back(static_cast<char>(got.data[i] | got.data[i + 1] << 8));
    }
    if (text != want.text) return at + ": text '" + text + "', expected '" + want.text + "'";
  }
  if (want.hasRange) {
    for (int64_t r = 0; r < want.dims[0]; ++r) {
      double v;
      // Equal dimensions and the walker's byte check ensure 8 bytes for each row. The times are
      // whole step numbers, which a double holds exactly, so they are compared without a
      // tolerance.
      std::memcpy(&v, got.data.data() + 8 * r, sizeof v);
      const double expected = want.first + want.step * static_cast<double>(r);
      if (v != expected) {
        return at + ": row " + std::to_string(r) + " holds " + std::to_string(v) + ", expected " +
               std::to_string(expected);
      }
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// Faults

struct FaultPlan {
  uint64_t startAllocation = 0;  // this allocation of the start fails (0: none)
  uint64_t stopAllocation = 0;   // this allocation of the stop fails
  LogFileOp ops[2] = {};
  uint64_t opAt[2] = {0, 0};     // this operation of the kind fails during the stop
  int oldFile = 0;               // an earlier result file: 0 none, 1 short, 2 long, 3 empty
  bool takeSwapNames = false;    // every variable's swap-file name already exists
  // Where the result goes: 0 result.mat; 1 a directory of that name is in the
  // way; 2 in a subdirectory; 3 a name longer than a temporary name keeps;
  // 4 in a directory that does not exist.
  int target = 0;
};

// One byte of zero means no fault at all.
FaultPlan DecodeFaults(ByteReader& in) {
  // The first byte is a set of switches: bits 0 and 1 for the allocations, 2 and 3 for the file
  // operations, 4 and 5 for the earlier file, 6 for the swap names and 7 for the target. With 0x52
  // an allocation of the stop fails, a short earlier file exists and the swap names are taken.
  FaultPlan p;
  const uint8_t m = in.Byte();
  if ((m & 1U) != 0) p.startAllocation = 1 + in.Byte() % 40U;
  if ((m & 2U) != 0) p.stopAllocation = 1 + in.Byte() % 8U;
  for (int i = 0; i < 2; ++i) {
    if ((m & (4U << i)) == 0) continue;
    p.ops[i] = static_cast<LogFileOp>(in.Byte() % static_cast<uint32_t>(kLogFileOpCount));
    // A write may be made to fail at any of the first 200, the other kinds at their first to third
    // use. A number that the stop never reaches leaves the fault without effect.
    p.opAt[i] = 1 + (p.ops[i] == LogFileOp::kWrite ? in.Word() % 200U : in.Byte() % 3U);
  }
  // One countdown per kind.
  if (p.opAt[1] != 0 && p.ops[1] == p.ops[0] && p.opAt[0] != 0) p.opAt[1] = 0;
  p.oldFile = (m >> 4) & 3;
  p.takeSwapNames = (m & 0x40U) != 0;
  if ((m & 0x80U) != 0) p.target = 1 + in.Byte() % 4U;
  return p;
}

// Kinds 0 and 3 both give no bytes: 0 means no earlier file and 3 an empty one, which the caller
// tells apart by the kind. Neighbouring bytes differ, so shifted or partly overwritten contents
// show in the comparison.
std::vector<uint8_t> OldFileBytes(int kind) {
  static const size_t kSizes[] = {0, 37, 992, 0};
  std::vector<uint8_t> bytes(kSizes[kind]);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

// Whether text, from pos on, is a concatenation of the patterns, where "%d"
// stands for digits and "%s" for any text up to what follows it.
bool MatchesFrom(const std::string& text, size_t pos, const std::string& pattern, size_t at,
                 const std::vector<std::string>& patterns);

// Tries each pattern at pos. MatchesFrom goes on with the rest of the text after its pattern, so a
// wrong choice comes back as false and the next pattern is tried. Empty text matches as an empty
// sequence. A pattern that can match nothing at all could recurse without end.
bool MatchesSequence(const std::string& text, size_t pos, const std::vector<std::string>& patterns) {
  if (pos == text.size()) return true;
  for (const std::string& p : patterns) {
    if (MatchesFrom(text, pos, p, 0, patterns)) return true;
  }
  return false;
}

bool MatchesFrom(const std::string& text, size_t pos, const std::string& pattern, size_t at,
                 const std::vector<std::string>& patterns) {
  while (at < pattern.size()) {
    if (pattern.compare(at, 2, "%d") == 0) {
      // The whole run of digits is taken and not retried with fewer, so a literal digit must not
      // follow %d in a pattern.
      size_t end = pos;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (end == pos) return false;
      pos = end;
      at += 2;
    } else if (pattern.compare(at, 2, "%s") == 0) {
      // %s may be empty and is tried from the shortest text to the longest, each time with the
      // remaining pattern and all messages after it. This is what lets a name contain any
      // characters.
      for (size_t end = pos; end <= text.size(); ++end) {
        if (MatchesFrom(text, end, pattern, at + 2, patterns)) return true;
      }
      return false;
    } else {
      if (pos >= text.size() || text[pos] != pattern[at]) return false;
      ++pos;
      ++at;
    }
  }
  return MatchesSequence(text, pos, patterns);
}

bool IsMessageSequence(const std::string& text, const std::vector<std::string>& patterns) {
  return MatchesSequence(text, 0, patterns);
}

struct Messages {
  std::string out;
  std::string err;
  // Callback for MessageSink, with the Messages object as context. It appends, so a message may
  // arrive in pieces; anything not sent to kMessageStdout counts as error output.
  static void Write(void* context, int stream, const char* text) {
    auto* self = static_cast<Messages*>(context);
    (stream == kMessageStdout ? self->out : self->err) += text;
  }
};

// A fresh directory that is the working directory while the object lives.
class CaseDirectory {
 public:
  // mkdtemp replaces the X characters in place, so the name is read back from pattern. If the
  // directory cannot be made or entered the process aborts, since the case would otherwise write
  // into the caller's directory.
  CaseDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivra-fuzz-case-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::error_code ec;
    previous_ = std::filesystem::current_path(ec);
    std::filesystem::current_path(path_, ec);
    if (ec) std::abort();
  }
  // Goes back before deleting, so that the process is not left in a directory that no longer
  // exists.
  ~CaseDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the directory while the other object still uses it.
  CaseDirectory(const CaseDirectory&) = delete;
  CaseDirectory& operator=(const CaseDirectory&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), {}};
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// Manifest for the independent reader

std::string Quoted(const std::string& s) {
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '\n') {
      q += "\\n";
      continue;
    }
    if (ch == '"' || ch == '\\') q.push_back('\\');
    q.push_back(ch);
  }
  return q + "\"";
}

std::string NumberText(double v) {
  char buffer[32];
  // 17 significant digits bring any finite double back exactly. NaN and infinities print as words
  // that JSON does not allow as numbers, which is why ConfigJson quotes the final time.
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

std::string ToJson(const Node& n) {
  std::string j = "{\"name\": " + Quoted(n.name) + ", \"class\": " + Quoted(n.cls) +
                  ", \"logical\": " + (n.logical ? "true" : "false") +
                  ", \"complex\": " + (n.complex ? "true" : "false") + ", \"dims\": [";
  for (size_t i = 0; i < n.dims.size(); ++i) j += (i ? ", " : "") + std::to_string(n.dims[i]);
  j += "]";
  if (n.cls == "struct") {
    j += ", \"fields\": [";
    for (size_t i = 0; i < n.fields.size(); ++i) j += (i ? ", " : "") + Quoted(n.fields[i]);
    j += "], \"children\": [";
    for (size_t i = 0; i < n.children.size(); ++i) j += (i ? ", " : "") + ToJson(n.children[i]);
    j += "]";
  }
  if (n.hasText) j += ", \"text\": " + Quoted(n.text);
  if (n.hasRange) j += ", \"range\": [" + NumberText(n.first) + ", " + NumberText(n.step) + "]";
  return j + "}";
}

// The decoded configuration in brief, for whoever reads a failing case.
std::string ConfigJson(const Case& c) {
  int frames = 0, varDims = 0, converts = 0, signals = 0;
  auto count = [&](const GroupSpec& g) {
    for (const SignalSpec& s : g.signals) {
      ++signals;
      frames += s.frame != 0;
      varDims += s.varDims;
      converts += s.convert.conversionNeeded != 0;
    }
  };
  if (!c.stateName.empty() || !c.finalStateName.empty()) count(c.states);
  for (const GroupSpec& g : c.outputGroups) count(g);
  return "{\"format\": " + std::to_string(c.format) +
         ", \"prefix\": " + (c.prefixNull ? std::string("null") : Quoted(c.prefix)) +
         ", \"maxRows\": " + std::to_string(c.maxRows) + ", \"decimation\": " +
         std::to_string(c.decimation) + ", \"finalTime\": " + Quoted(NumberText(c.finalTime)) +
         ", \"stepSize\": " + Quoted(NumberText(c.stepSize)) + ", \"steps\": " +
         std::to_string(c.calls) + ", \"outputs\": " + std::to_string(c.outputs.size()) +
         ", \"signals\": " + std::to_string(signals) + ", \"frameSignals\": " +
         std::to_string(frames) + ", \"variableSizeSignals\": " + std::to_string(varDims) +
         ", \"convertedSignals\": " + std::to_string(converts) + "}";
}

// The outcome of the stop, for whoever reads a case.
struct StopOutcome {
  bool ok;
  bool file;  // whether the run left a new result file (a faulty stop may not)
  std::string out;
  std::string err;
};

void WriteManifest(const std::string& path, const Case& c, const Expectation& e,
                   const StopOutcome& stop) {
  std::ofstream out(path);
  out << "{\"config\": " << ConfigJson(c) << ",\n \"stop\": {\"ok\": " << (stop.ok ? "true" : "false")
      << ", \"stdout\": " << Quoted(stop.out) << ", \"stderr\": " << Quoted(stop.err) << "},"
      << "\n \"file\": " << (stop.file ? "true" : "false")
      << ", \"startFails\": " << (e.startFails ? "true" : "false") << ", \"variables\": [";
  for (size_t i = 0; i < e.variables.size(); ++i) out << (i ? ",\n  " : "\n  ") << ToJson(e.variables[i]);
  out << "]}\n";
}

// The engine gets all output names as one comma-separated list, so no name may contain a comma;
// the names DecodeName makes for outputs hold only letters, digits and underscores.
std::string JoinNames(const std::vector<OutputSpec>& outputs) {
  std::string s;
  for (size_t i = 0; i < outputs.size(); ++i) s += (i ? "," : "") + outputs[i].name;
  return s;
}

}  // namespace

std::string RunLoggingCase(const uint8_t* data, size_t size, const std::string& matPath,
                           const std::string& manifestPath, bool keepFile) {
  InitNonFinites(sizeof(double));
  // The fault counters live outside this function, so one left from an earlier case is cleared
  // before anything runs.
  LogFailAllocation(0);
  ByteReader in(data, size);
  Case c = DecodeCase(in);
  // This may change the row limit and the number of calls, so the expectation used for the checks
  // is built only after it.
  BoundCase(c, in);
  const FaultPlan faults = DecodeFaults(in);
  const Expectation e = ExpectationBuilder(c).Build();
  const bool structFormat = c.format != kFormatMatrix;

  Filler fill(in.Bits64());
  Sources sources;
  GroupTables stateTables;
  std::vector<const void*> statePtrs;
  const bool logStates = !c.stateName.empty() || !c.finalStateName.empty();
  if (logStates) {
    stateTables.Build(c.states, structFormat);
    statePtrs = GroupSources(c.states, structFormat, true, true, sources, fill);
  }
  // Sized once in advance, because outputInfos holds copies of SignalInfo whose pointers lead into
  // these tables.
  std::vector<GroupTables> outputTables(c.outputGroups.size());
  std::vector<SignalInfo> outputInfos;
  std::vector<const void*> outputPtrs;
  const bool single = c.outputs.size() == 1;
  for (size_t i = 0; i < c.outputs.size(); ++i) {
    const OutputSpec& o = c.outputs[i];
    // A name without a variable keeps its place with a null pointer but gets no SignalInfo, so
    // outputPtrs is counted by output and outputInfos by created variable.
    if (o.group < 0) {
      outputPtrs.push_back(nullptr);
      continue;
    }
    outputTables[o.group].Build(c.outputGroups[o.group], structFormat);
    outputInfos.push_back(outputTables[o.group].si);
    const std::vector<const void*> ptrs =
        GroupSources(c.outputGroups[o.group], structFormat, false, single, sources, fill);
    if (single && structFormat) {
      for (size_t k = 0; k < ptrs.size(); ++k) {
        // Null entries are slipped in between the sources of a lone structure output. They must
        // make no difference, as the expectation takes no notice of them.
        if (o.nullBefore[k]) outputPtrs.push_back(nullptr);
        outputPtrs.push_back(ptrs[k]);
      }
    } else {
      outputPtrs.push_back(o.hasSource ? ptrs[0] : nullptr);
    }
  }

  const std::string outputNames = JoinNames(c.outputs);
  Messages messages;
  LogInfo info{};
  info.format = c.format;
  info.maxRows = c.maxRows;
  info.decimation = c.decimation;
  info.namePrefix = c.prefixNull ? nullptr : c.prefix.c_str();
  info.timeName = c.timeName.c_str();
  info.stateName = c.stateName.c_str();
  info.finalStateName = c.finalStateName.c_str();
  info.outputNames = outputNames.c_str();
  info.stateSignalInfo = logStates ? &stateTables.si : nullptr;
  info.statePtrs = statePtrs.data();
  info.outputSignalInfo = outputInfos.empty() ? nullptr : outputInfos.data();
  info.outputPtrs = c.nullOutputPtrs || outputPtrs.empty() ? nullptr : outputPtrs.data();
  info.sink = MessageSink{Messages::Write, &messages};

  // The paths are made absolute now because CaseDirectory is about to change the working
  // directory.
  const std::string keptPath = keepFile ? std::filesystem::absolute(matPath).string() : "";
  const std::string manifest =
      manifestPath.empty() ? "" : std::filesystem::absolute(manifestPath).string();
  // From here on relative names lie in the case's own directory. The destructor removes it at the
  // return, so a file to be kept has to be copied out before that.
  CaseDirectory directory;
  std::error_code ec;
  std::string result = "result.mat";
  std::string resultDir = ".";
  if (faults.target == 2) {
    resultDir = "sub";
    std::filesystem::create_directory(resultDir, ec);
    result = "sub/result.mat";
  } else if (faults.target == 3) {
    result = std::string(100, 'r') + ".mat";
  } else if (faults.target == 4) {
    result = "missing/result.mat";
  }
  const bool directoryInTheWay = faults.target == 1;
  // A directory in the way counts as something that was there before. With target 4 nothing can be
  // placed beforehand, as the directory of the result does not exist.
  const bool hadOldFile = directoryInTheWay || (faults.oldFile != 0 && faults.target != 4);
  const std::vector<uint8_t> oldBytes = OldFileBytes(faults.oldFile);
  if (directoryInTheWay) {
    std::filesystem::create_directory(result, ec);
  } else if (hadOldFile) {
    PutFile(result, oldBytes);
  }
  std::vector<std::string> taken;
  if (faults.takeSwapNames) {
    // For a structure the name comes from the values field of its signals, for a plain matrix from
    // the variable itself. Names may repeat with several structures, which only writes the same
    // file again.
    for (const Node& n : e.variables) taken.push_back(n.cls == "struct" ? "values" : n.name);
    for (std::string& name : taken) {
      name += "_swap.tmp";
      PutFile(name, {'t', 'a', 'k', 'e', 'n'});
    }
  }

  // Count to return to: after the stop the engine must hold as many blocks as before the start,
  // whichever fault came in between.
  const int64_t blocksBefore = LogLiveBlocks();
  const char* status = nullptr;
  LogFailAllocation(faults.startAllocation);
  const char* started = LoggingStart(&info, c.finalTime, c.stepSize, &status);
  // A pending count of 0 after an armed failure means that it struck. If the start asked for fewer
  // allocations, the count is still above 0 and the fault changes nothing in the forecast.
  const bool startFaulted = faults.startAllocation != 0 && LogPendingAllocationFailure() == 0;
  LogFailAllocation(0);
  const bool startFails = e.startFails || startFaulted;

  std::string problem;
  if ((started != nullptr) != startFails) {
    problem = e.startFails ? "logging started although a variable needs 4 GiB or more"
                           : startFaulted ? "logging started although an allocation failed"
                                          : std::string("logging failed to start: ") + (started ? started : "");
  } else if (started != nullptr && std::strcmp(started, "Memory allocation error") != 0) {
    problem = std::string("start failed with '") + started + "'";
  }
  const std::string startOut = messages.out;
  const std::string startErr = messages.err;
  if (problem.empty() && !IsMessageSequence(startOut, {"*** Using a default buffer of size %d for logging variable %s\n"})) {
    problem = "start printed '" + startOut + "'";
  }
  if (problem.empty() && started == nullptr && !startErr.empty()) problem = "a good start printed '" + startErr + "'";
  const std::string failureLine = "*** Errors occurred when starting data logging.\n";
  // Only the end of the text is fixed here; lines about the cause may stand before it.
  if (problem.empty() && started != nullptr &&
      (startErr.size() < failureLine.size() ||
       startErr.compare(startErr.size() - failureLine.size(), failureLine.size(), failureLine) != 0)) {
    problem = "a failed start printed '" + startErr + "'";
  }

  // After a failed start nothing is logged; a few updates must still be harmless.
  const int32_t steps = started != nullptr ? std::min(c.calls, 3) : c.calls;
  for (int32_t j = 0; j < steps; ++j) {
    if (logStates) stateTables.SetCurrentSizes(c.states, in, fill);
    for (size_t g = 0; g < c.outputGroups.size(); ++g) outputTables[g].SetCurrentSizes(c.outputGroups[g], in, fill);
    // The step index serves as the time, which lets TimeNode predict each value exactly as a whole
    // number.
    const double t = j;
    LoggingUpdate(&info, &t);
  }

  // Without a variable set (its own allocation failed) the stop does nothing.
  const bool setAttached = info.logVarSet != nullptr;
  // Separates the stop's output from the start's. The object is assigned, not replaced, so the
  // context pointer in info.sink stays good.
  messages = Messages{};
  LogFailAllocation(faults.stopAllocation);
  for (int i = 0; i < 2; ++i) {
    if (faults.opAt[i] != 0) LogFailFileOperation(faults.ops[i], faults.opAt[i]);
  }
  const bool ok = LoggingStop(result.c_str(), &info);
  // A directory in the way or a missing directory is a fault from the start.
  bool stopFaulted = (faults.stopAllocation != 0 && LogPendingAllocationFailure() == 0) ||
                     faults.target == 1 || faults.target == 4;
  bool removeFaulted = false;
  for (int i = 0; i < 2; ++i) {
    if (faults.opAt[i] == 0) continue;
    // As with the allocations, 0 pending means that the fault struck. The counter is then cleared,
    // so that it cannot hit a later case.
    const bool reached = LogPendingFileFailure(faults.ops[i]) == 0;
    stopFaulted |= reached;
    removeFaulted |= reached && faults.ops[i] == LogFileOp::kRemove;
    LogFailFileOperation(faults.ops[i], 0);
  }
  LogFailAllocation(0);

  const bool newFile = !startFails && e.fileWritten;
  if (problem.empty() && info.logVarSet != nullptr) problem = "the variable set survived the end of logging";
  if (problem.empty() && LogLiveBlocks() != blocksBefore) {
    problem = std::to_string(LogLiveBlocks() - blocksBefore) + " logging blocks not released";
  }
  if (problem.empty() && !ok && !stopFaulted) problem = "the stop failed without a fault";

  // Messages of the stop: documented ones only, an error message exactly
  // when it failed, the creation line exactly when it wrote.
  const std::string created = "** created " + result + " **\n\n";
  const bool wroteNew = ok && newFile;
  if (problem.empty()) {
    const std::vector<std::string> errors = {
        "*** Error opening " + result,
        "*** Error writing to " + result,
        "*** Error writing " + result + " due to: unable to open data file\n\n",
        "*** Error writing log variable %s to file " + result,
        "*** Error writing structure log variable %s to file " + result,
        "*** Error opening %s_swap.tmp"};
    const std::vector<std::string> notices = {
        "*** Log variable %s has wrapped %d times\n    using a circular buffer of size %d\n",
        "*** To avoid wrapping, explicitly specify a\n    buffer size of %d in your model build\n"
        "    by adding OPTS=\"-DDEFAULT_BUFFER_SIZE=%d\"\n    as an argument to the build\n"
        "    command\n"};
    std::string out = messages.out;
    const bool endsCreated = out.size() >= created.size() &&
                             out.compare(out.size() - created.size(), created.size(), created) == 0;
    // The creation line has to be the very last thing printed. It is taken off so that the rest
    // can be matched against the notices alone.
    if (endsCreated) out.resize(out.size() - created.size());
    if (endsCreated != wroteNew) {
      problem = wroteNew ? "no creation line for a written file" : "a creation line, though no file was written";
    } else if (!IsMessageSequence(out, notices)) {
      problem = "the stop printed '" + messages.out + "'";
    } else if (ok != messages.err.empty()) {
      problem = ok ? "a successful stop reported '" + messages.err + "'" : "a failed stop reported nothing";
    } else if (!IsMessageSequence(messages.err, errors)) {
      problem = "the stop reported '" + messages.err + "'";
    }
  }

  // The result file: the new one after a successful stop that had something
  // to write, else none; the earlier one, byte for byte, after a failed stop
  // (or when removing it was made to fail).
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(result, ec));
  if (problem.empty()) {
    if (wroteNew) {
      if (!exists) problem = "no result file";
    } else if (!ok || !setAttached || (removeFaulted && hadOldFile && exists)) {
      // Here the state before the stop must be unchanged: the stop failed, did nothing for lack of
      // a variable set, or could not remove the earlier file. exists then has to equal hadOldFile,
      // and the contents are compared as well.
      if (exists != hadOldFile) {
        problem = exists ? "a result file appeared" : "the earlier file was removed";
      } else if (directoryInTheWay) {
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(result, ec))) {
          problem = "the directory in the way was replaced";
        }
      } else if (exists && FileBytes(result) != oldBytes) {
        problem = "the earlier file was changed";
      }
    } else if (exists) {
      // A successful stop with nothing to write is expected to clear away an earlier file too, so
      // that an old result cannot be taken for that of this run.
      problem = "a result file exists although nothing was to be written";
    }
  }
  if (problem.empty() && wroteNew) {
    const std::vector<uint8_t> bytes = FileBytes(result);
    std::vector<Node> got;
    if (!MatWalker(bytes).Walk(&got, &problem)) {
      problem = "malformed file: " + problem;
    } else if (got.size() != e.variables.size()) {
      problem = "file holds " + std::to_string(got.size()) + " variables, expected " +
                std::to_string(e.variables.size());
    } else {
      for (size_t i = 0; i < got.size() && problem.empty(); ++i) problem = Compare(e.variables[i], got[i], "");
    }
  }

  // Nothing else is left behind, and names that were taken stay as they were.
  if (problem.empty()) {
    for (const std::string& name : taken) {
      if (FileBytes(name) != std::vector<uint8_t>{'t', 'a', 'k', 'e', 'n'}) problem = name + " was changed";
    }
  }
  // A temporary file whose removal was made to fail may remain.
  auto leftBehind = [&](const std::string& dir, const std::vector<std::string>& allowed) {
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      // removeFaulted lets any name pass, since it is not recorded which file the failed removal
      // was for.
      if (std::find(allowed.begin(), allowed.end(), name) != allowed.end() || removeFaulted) continue;
      problem = "left behind: " + dir + "/" + name;
      return;
    }
  };
  if (problem.empty()) {
    std::vector<std::string> allowed = taken;
    // For a result in a subdirectory the entry seen here is that directory; its contents are
    // checked by the second call.
    allowed.push_back(resultDir == "." ? result : resultDir);
    leftBehind(".", allowed);
  }
  if (problem.empty() && resultDir != ".") leftBehind(resultDir, {"result.mat"});

  if (keepFile) {
    // An older kept file goes first, so that a run without a result does not leave the previous
    // one in place.
    std::filesystem::remove(keptPath, ec);
    if (wroteNew && exists) std::filesystem::copy_file(result, keptPath, ec);
  }
  if (!manifest.empty()) {
    // The manifest announces a file only when every check held, so the independent reader is not
    // sent to one already known to differ.
    WriteManifest(manifest, c, e, StopOutcome{ok, wroteNew && problem.empty(), messages.out, messages.err});
  }
  if (!problem.empty()) {
    // What a reader of the finding needs first.
    static const char* const kOps[] = {"create", "write", "read", "rewind",
                                       "sync",   "close", "rename", "remove"};
    problem += "\n  faults: start allocation " + std::to_string(faults.startAllocation) +
               ", stop allocation " + std::to_string(faults.stopAllocation);
    for (int i = 0; i < 2; ++i) {
      if (faults.opAt[i] != 0) {
        // The table is indexed by the value of LogFileOp, so its order must follow that
        // enumeration.
        problem += ", " + std::string(kOps[static_cast<int32_t>(faults.ops[i])]) + " " +
                   std::to_string(faults.opAt[i]);
      }
    }
    problem += ", earlier file " + std::to_string(faults.oldFile) + ", target " +
               std::to_string(faults.target) + ", swap names taken " +
               std::to_string(taken.size()) + "; stop " + (ok ? "succeeded" : "failed") +
               "\n  stop's standard output: '" + messages.out + "'\n  stop's standard error: '" +
               messages.err + "'\n  expected variables: " + std::to_string(e.variables.size()) +
               (startFails ? " (start fails)" : "");
  }
  return problem;
}

}  // namespace kivra::internal::fuzz

namespace {

std::string fuzzRoot;

// Leaves the directory before deleting it. As an atexit handler it runs at a normal exit; abort
// skips it, which is what keeps a saved finding.
void RemoveFuzzRoot() {
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(fuzzRoot, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A finding is saved in the working directory, which is removed when the
  // run ends without one; each input runs in a directory of its own.
  std::string dir = (std::filesystem::temp_directory_path() / "kivra-fuzz-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
  fuzzRoot = dir;
  std::atexit(RemoveFuzzRoot);
  // Results are checked, not kept: the disk part of each sync is skipped.
  kivra::internal::LogSkipDiskSync(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = kivra::internal::fuzz::RunLoggingCase(data, size, "", "", false);
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz_logging: %s\n", problem.c_str());
    // abort turns the problem into a crash, which is how libFuzzer recognizes and saves a failing
    // input.
    std::abort();
  }
  return 0;
}
