/*
 * Turns parameter values into a checked set that the model can read through pointers. Make runs
 * Validate, breakpoints before tables, and only then constructs the set; the constructor compares
 * the values with the built-in ones and Bind chooses the record that parameters() returns. DataOf
 * goes the other way and copies a model view into plain vectors. A view made by ViewOf owns
 * nothing: it points into data_, so each constructor and assignment must call Bind once data_ and
 * builtIn_ are in place.
 */
#include "params/parameter_set.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "params/parameter_text.h"

namespace kivra::internal::params {

namespace {

// maxIndex is the last valid index, not the count: a maxIndex of 4 means 5 breakpoints.
uint32_t Count(const Breakpoints& b) { return b.maxIndex + 1; }

// Where each key's values live in a view, and how many there are.
struct KeyData {
  // Borrowed from the view; DataOf copies the values out.
  const double* values;
  std::vector<uint32_t> shape;
};

// The shapes built here must list dimensions in the same order as the axes in parameter_keys.cpp,
// since CheckTable compares the two. For the two-dimensional maps that is SOC outside and
// temperature inside.
KeyData ViewData(const BatteryParameters& p, int key) {
  const ImpedanceTables& imp = p.impedance;
  // One shape serves all ten impedance tables: temperature slowest, then SOC, then current.
  const std::vector<uint32_t> impShape = {Count(imp.temp_C), Count(imp.soc), Count(imp.current_A)};
  auto axis = [](const Breakpoints& b) { return KeyData{b.values, {Count(b)}}; };
  auto map = [](const Breakpoints& rows, const Breakpoints& cols, const double* v) {
    return KeyData{v, {Count(rows), Count(cols)}};
  };
  switch (key) {
    case kOcvTemp: return axis(p.ocv.temp_C);
    case kOcvSoc: return axis(p.ocv.soc);
    case kOcvDischarge: return map(p.ocv.soc, p.ocv.temp_C, p.ocv.discharge_V);
    case kOcvCharge: return map(p.ocv.soc, p.ocv.temp_C, p.ocv.charge_V);
    case kImpCurrent: return axis(imp.current_A);
    case kImpSoc: return axis(imp.soc);
    case kImpTemp: return axis(imp.temp_C);
    case kRsDischarge: return {imp.rs_dis_ohm.values, impShape};
    case kRsCharge: return {imp.rs_chg_ohm.values, impShape};
    case kRLongDischarge: return {imp.rlt_dis_ohm.values, impShape};
    case kRLongCharge: return {imp.rlt_chg_ohm.values, impShape};
    case kCLongDischarge: return {imp.clt_dis_F.values, impShape};
    case kCLongCharge: return {imp.clt_chg_F.values, impShape};
    case kRShortDischarge: return {imp.rst_dis_ohm.values, impShape};
    case kRShortCharge: return {imp.rst_chg_ohm.values, impShape};
    case kCShortDischarge: return {imp.cst_dis_F.values, impShape};
    case kCShortCharge: return {imp.cst_chg_F.values, impShape};
    case kEffTemp: return axis(p.efficiency.temp_C);
    case kEffSoc: return axis(p.efficiency.soc);
    case kEffCharge: return map(p.efficiency.soc, p.efficiency.temp_C, p.efficiency.charge);
    case kPlimTemp: return axis(p.powerLimit.temp_C);
    case kPlimSoc: return axis(p.powerLimit.soc);
    case kPlimDischarge:
      return map(p.powerLimit.soc, p.powerLimit.temp_C, p.powerLimit.discharge_W);
    case kPlimCharge: return map(p.powerLimit.soc, p.powerLimit.temp_C, p.powerLimit.charge_W);
    case kFactorTemp: return axis(p.powerFactor.temp_C);
    case kFactorTempDischarge:
      return {p.powerFactor.temp_discharge, {Count(p.powerFactor.temp_C)}};
    case kFactorTempCharge: return {p.powerFactor.temp_charge, {Count(p.powerFactor.temp_C)}};
    case kFactorSocDisSoc: return axis(p.powerFactor.soc_discharge.x);
    case kFactorSocDis:
      return {p.powerFactor.soc_discharge.factor, {Count(p.powerFactor.soc_discharge.x)}};
    case kFactorSocChgSoc: return axis(p.powerFactor.soc_charge.x);
    case kFactorSocChg:
      return {p.powerFactor.soc_charge.factor, {Count(p.powerFactor.soc_charge.x)}};
  }
  // Reached only for a number that is no key; the loop in DataOf passes none.
  return {nullptr, {}};
}

// An empty shape gives 1, the count of a single number. Multiplying in size_t keeps the product
// from being cut to the 32 bits of an extent.
size_t Product(const std::vector<uint32_t>& shape) {
  size_t n = 1;
  for (uint32_t extent : shape) n *= extent;
  return n;
}

std::string ShapeText(const std::vector<uint32_t>& shape) {
  std::string text;
  for (uint32_t extent : shape) text += Subscript(extent);
  return text;
}

// "[i][j][k]" of a flat index in a table of the given shape.
std::string IndexText(size_t flat, const std::vector<uint32_t>& shape) {
  // Peels off the fastest dimension first and puts each subscript in front. Flat index 14 in shape
  // [2][3][4] gives 14 % 4 = 2 with 3 left, then 3 % 3 = 0 with 1 left, then 1, so "[1][0][2]".
  std::string text;
  for (size_t d = shape.size(); d-- > 0;) {
    text.insert(0, Subscript(flat % shape[d]));
    flat /= shape[d];
  }
  return text;
}

// Reports the first problem only, and "" when there is none. The shape is tested before the count,
// so a table given in place of a list is reported as such.
std::string CheckBreakpoints(const ParameterData& data, int key) {
  const std::vector<double>& bp = data.values[key];
  const std::string path = KeyPath(key);
  if (data.shapes[key].size() != 1) {
    return path + ": expected a list of breakpoints, found a table of " +
           std::to_string(data.shapes[key].size()) + " dimensions";
  }
  if (bp.size() < kMinBreakpoints || bp.size() > kMaxBreakpoints) {
    return path + ": needs " + std::to_string(kMinBreakpoints) + " to " +
           std::to_string(kMaxBreakpoints) + " breakpoints, has " + std::to_string(bp.size());
  }
  for (size_t i = 0; i < bp.size(); ++i) {
    if (!std::isfinite(bp[i])) {
      return path + Subscript(i) + ": breakpoint must be finite, found " +
             NumberText(bp[i]);
    }
    // Equal neighbours are refused too: 10, 20, 20 fails at "[2]". The finite test above has
    // already ruled out NaN for both values.
    if (i > 0 && !(bp[i] > bp[i - 1])) {
      return path + Subscript(i) + ": breakpoints must be strictly increasing, found " +
             NumberText(bp[i]) + " after " + NumberText(bp[i - 1]);
    }
  }
  return {};
}

// The efficiency case needs no separate finite test: NaN fails both comparisons and infinity fails
// v <= 1.0. RuleText words these same cases for messages, so a change to one needs the matching
// change in the other.
bool Obeys(ValueRule rule, double v) {
  switch (rule) {
    case ValueRule::kBreakpoints:
    case ValueRule::kFinite: return std::isfinite(v);
    case ValueRule::kPositive: return std::isfinite(v) && v > 0.0;
    case ValueRule::kEfficiency: return v > 0.0 && v <= 1.0;
  }
  return false;
}

const char* RuleText(ValueRule rule) {
  switch (rule) {
    case ValueRule::kBreakpoints:
    case ValueRule::kFinite: return "must be finite";
    case ValueRule::kPositive: return "must be finite and > 0";
    case ValueRule::kEfficiency: return "must be in (0, 1]";
  }
  return "";
}

// Relies on the breakpoint vectors having passed CheckBreakpoints, because their lengths define
// the expected shape.
std::string CheckTable(const ParameterData& data, int key) {
  const KeySpec& keyDef = KeyDef(key);
  const std::string path = KeyPath(key);
  std::vector<uint32_t> expected;
  std::string axes;
  for (int d = 0; d < keyDef.rank; ++d) {
    expected.push_back(static_cast<uint32_t>(data.values[keyDef.axes[d]].size()));
    axes += (d > 0 ? " x " : "") + KeyPath(keyDef.axes[d]);
  }
  const std::vector<uint32_t>& shape = data.shapes[key];
  // Order counts as well as size: with 3 SOC and 5 temperature breakpoints a map must be [3][5],
  // and a transposed [5][3] is refused although it also holds 15 values.
  if (shape != expected) {
    return path + ": expected shape " + ShapeText(expected) + " (" + axes + "), found " +
           (shape.empty() ? std::string("a single number") : ShapeText(shape));
  }
  const std::vector<double>& v = data.values[key];
  if (v.size() > kMaxTableEntries) {
    return path + ": has " + std::to_string(v.size()) + " entries, at most " +
           std::to_string(kMaxTableEntries) + " are allowed";
  }
  for (size_t i = 0; i < v.size(); ++i) {
    if (!Obeys(keyDef.rule, v[i])) {
      return path + IndexText(i, shape) + ": " + RuleText(keyDef.rule) + ", found " +
             NumberText(v[i]);
    }
  }
  return {};
}

std::string CheckScalar(const char* key, double v) {
  // Zero, negative numbers, NaN and infinities all fall through to the message.
  if (std::isfinite(v) && v > 0.0) return {};
  return std::string(key) + ": must be finite and > 0, found " + NumberText(v);
}

// Needs at least one value, since size() - 1 would wrap round on an empty vector. The pointer
// holds only while that vector keeps its storage.
Breakpoints AxisOf(const ParameterData& d, int key) {
  return Breakpoints{d.values[key].data(), static_cast<uint32_t>(d.values[key].size() - 1)};
}

ImpedanceGrid GridOf(const ParameterData& d, int key) {
  const std::vector<double>& v = d.values[key];
  // The number of entries for one temperature, as temperature is the outermost dimension.
  const size_t layer = v.size() / d.values[kImpTemp].size();
  bool repeat = true;
  // Compares each later layer with the first and stops at the first difference. With 24 values and
  // 2 temperatures a layer is 12 long, so v[12] is compared with v[0], v[13] with v[1] and so on.
  // A single layer counts as repeating.
  for (size_t k = layer; k < v.size() && repeat; ++k) repeat = v[k] == v[k % layer];
  return ImpedanceGrid{v.data(), repeat};
}

// The model's view of validated data.
BatteryParameters ViewOf(const ParameterData& d) {
  BatteryParameters p{};
  auto values = [&](int key) { return d.values[key].data(); };
  p.ocv = OcvMaps{AxisOf(d, kOcvTemp), AxisOf(d, kOcvSoc), values(kOcvDischarge),
                  values(kOcvCharge)};
  ImpedanceTables& imp = p.impedance;
  imp.current_A = AxisOf(d, kImpCurrent);
  imp.soc = AxisOf(d, kImpSoc);
  imp.temp_C = AxisOf(d, kImpTemp);
  // Must follow the enum order from kRsDischarge to kCShortCharge, because the loop below pairs
  // grids[k] with key kRsDischarge + k; k = 4, for example, is kCLongDischarge and clt_dis_F.
  ImpedanceGrid* grids[] = {&imp.rs_dis_ohm,  &imp.rs_chg_ohm,  &imp.rlt_dis_ohm, &imp.rlt_chg_ohm,
                            &imp.clt_dis_F,   &imp.clt_chg_F,   &imp.rst_dis_ohm, &imp.rst_chg_ohm,
                            &imp.cst_dis_F,   &imp.cst_chg_F};
  imp.allLayersRepeat = true;
  for (int k = 0; k < 10; ++k) {
    *grids[k] = GridOf(d, kRsDischarge + k);
    // One table that varies with temperature is enough to clear the flag for the whole set.
    imp.allLayersRepeat = imp.allLayersRepeat && grids[k]->layersRepeat;
  }
  p.efficiency = EfficiencyMap{AxisOf(d, kEffTemp), AxisOf(d, kEffSoc), values(kEffCharge)};
  p.powerLimit = PowerLimitMaps{AxisOf(d, kPlimTemp), AxisOf(d, kPlimSoc),
                                values(kPlimDischarge), values(kPlimCharge)};
  p.powerFactor = PowerFactors{AxisOf(d, kFactorTemp), values(kFactorTempDischarge),
                               values(kFactorTempCharge),
                               FactorCurve{AxisOf(d, kFactorSocDisSoc), values(kFactorSocDis)},
                               FactorCurve{AxisOf(d, kFactorSocChgSoc), values(kFactorSocChg)}};
  p.chargeLimitFollowsCapacity = d.chargeLimitFollowsCapacity;
  // A stored limit has no effect when the limit follows the capacity, so the view carries 0
  // instead.
  p.chargeLimit_As = d.chargeLimitFollowsCapacity ? 0.0 : d.chargeLimit_As;
  p.thermalMassFloor_JK = d.thermalMassFloor_JK;
  p.heatLagTimeConstant_s = d.heatLagTimeConstant_s;
  return p;
}

// Stricter than ==: 0.0 and -0.0 differ here. The empty test keeps memcmp from being handed a null
// pointer, which data() may return for an empty vector.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The values (not the descriptive texts) are the built-in set's.
bool IsBuiltIn(const ParameterData& d) {
  // Copied out once, on the first call, and reused for later comparisons.
  static const ParameterData builtIn = DataOf(BuiltInBatteryParameters());
  for (int key = 0; key < kParamKeyCount; ++key) {
    if (d.shapes[key] != builtIn.shapes[key] || !SameBits(d.values[key], builtIn.values[key])) {
      return false;
    }
  }
  // The charge limit is compared only when it is in force, so a leftover number beside the
  // follows-capacity flag does not make a set differ.
  return d.chargeLimitFollowsCapacity == builtIn.chargeLimitFollowsCapacity &&
         (d.chargeLimitFollowsCapacity || SameBits(d.chargeLimit_As, builtIn.chargeLimit_As)) &&
         SameBits(d.thermalMassFloor_JK, builtIn.thermalMassFloor_JK) &&
         SameBits(d.heatLagTimeConstant_s, builtIn.heatLagTimeConstant_s);
}

}  // namespace

// The result has its own storage and does not depend on p afterwards. The texts name, description
// and source are left empty.
ParameterData DataOf(const BatteryParameters& p) {
  ParameterData d;
  for (int key = 0; key < kParamKeyCount; ++key) {
    KeyData kd = ViewData(p, key);
    // Must come before the shape is moved away, since Product reads it.
    d.values[key].assign(kd.values, kd.values + Product(kd.shape));
    d.shapes[key] = std::move(kd.shape);
  }
  d.chargeLimitFollowsCapacity = p.chargeLimitFollowsCapacity;
  d.chargeLimit_As = p.chargeLimit_As;
  d.thermalMassFloor_JK = p.thermalMassFloor_JK;
  d.heatLagTimeConstant_s = p.heatLagTimeConstant_s;
  return d;
}

std::string Validate(const ParameterData& data) {
  // Breakpoints first: a table's expected shape comes from them.
  for (int key = 0; key < kParamKeyCount; ++key) {
    if (KeyDef(key).rule != ValueRule::kBreakpoints) continue;
    std::string problem = CheckBreakpoints(data, key);
    if (!problem.empty()) return problem;
  }
  for (int key = 0; key < kParamKeyCount; ++key) {
    if (KeyDef(key).rule == ValueRule::kBreakpoints) continue;
    std::string problem = CheckTable(data, key);
    if (!problem.empty()) return problem;
  }
  // A limit that follows the capacity is not checked, so its stored number may be anything.
  if (!data.chargeLimitFollowsCapacity) {
    std::string problem = CheckScalar(kChargeLimitKey, data.chargeLimit_As);
    if (!problem.empty()) return problem;
  }
  std::string problem = CheckScalar(kThermalMassFloorKey, data.thermalMassFloor_JK);
  if (!problem.empty()) return problem;
  return CheckScalar(kHeatLagKey, data.heatLagTimeConstant_s);
}

// On success *message is left untouched; a null message is allowed and drops the reason.
std::optional<ParameterSet> ParameterSet::Make(ParameterData data, std::string* message) {
  std::string problem = Validate(data);
  if (!problem.empty()) {
    if (message != nullptr) *message = std::move(problem);
    return std::nullopt;
  }
  return ParameterSet(std::move(data));
}

// Skips Validate. The values are copies of the built-in record, so the constructor finds them
// equal and Bind selects that record.
ParameterSet ParameterSet::BuiltIn() {
  ParameterData data = DataOf(BuiltInBatteryParameters());
  data.name = "built-in cell";
  data.description = "The cell compiled into the library: 4.4 Ah, about 3.3 V at mid SOC.";
  return ParameterSet(std::move(data));
}

// data_ is declared before builtIn_ and so is initialised first; IsBuiltIn must read the member,
// as the argument has been moved from by then.
ParameterSet::ParameterSet(ParameterData data)
    : data_(std::move(data)), builtIn_(IsBuiltIn(data_)) {
  Bind();
}

// view_ is deliberately not copied: its pointers would lead into the other set's vectors. Bind
// builds a new one over this set's data_.
ParameterSet::ParameterSet(const ParameterSet& other)
    : data_(other.data_), builtIn_(other.builtIn_) {
  Bind();
}

ParameterSet& ParameterSet::operator=(const ParameterSet& other) {
  if (this != &other) {
    data_ = other.data_;
    builtIn_ = other.builtIn_;
    Bind();
  }
  return *this;
}

// Bind runs here as well, so that the view is built from this object's data_; ViewOf allocates no
// memory.
ParameterSet::ParameterSet(ParameterSet&& other) noexcept
    : data_(std::move(other.data_)), builtIn_(other.builtIn_) {
  Bind();
}

ParameterSet& ParameterSet::operator=(ParameterSet&& other) noexcept {
  data_ = std::move(other.data_);
  builtIn_ = other.builtIn_;
  Bind();
  return *this;
}

// Has to run after any change to data_ or builtIn_. For built-in values view_ is left as it was
// and parameters_ points at the shared record instead.
void ParameterSet::Bind() {
  if (builtIn_) {
    parameters_ = &BuiltInBatteryParameters();
    return;
  }
  view_ = ViewOf(data_);
  parameters_ = &view_;
}

}  // namespace kivra::internal::params
