/*
 * Runs many battery instances at once as lanes, four to a block, stepping whole blocks with a
 * portable or an AVX2 kernel. Build checks that the parameter sets fit together, interleaves their
 * tables and ends with Reset, which gives every lane the model's start state. Step hands pointers
 * to this storage to the kernel, then advances the one clock all lanes share. CopyTo and CopyFrom
 * move a single lane to an ordinary instance and back, through Read and Write. A last block that
 * is not full is padded with copies of the last lane.
 */
#include "runtime/lane_engine.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/battery_model.h"
#include "model/step_size.h"
#include "runtime/timing_engine.h"

namespace kivra::internal::lanes {

// Write and Read both expand these lists, so a field named here travels in both directions and a
// field left out travels in neither. host_in is an array and has its own loop in each method.
#define KIVRA_SIGNAL_FIELDS(F)                                                                   \
  F(batt_current_A) F(batt_temp_C) F(BATT_capacity_Ah) F(batt_volts_V) F(init_charge_As)        \
  F(ees_SOC) F(charge_rate_A) F(batt_rs_dis_ohm) F(batt_rs_chg_ohm) F(batt_ocv_V)               \
  F(batt_heat_W) F(chem_pwr_kW) F(term_volts_V) F(rc_lt_dvdt) F(rc_st_dvdt) F(dis_chem_pwr_kW) \
  F(temp_dTdt) F(batt_max_dis_pwr_kW) F(batt_max_chg_pwr_kW)
#define KIVRA_STATE_FIELDS(F) \
  F(temp_state) F(charge_As) F(v_rc_st_V) F(v_rc_lt_V) F(energy_kWs) F(dis_energy_kWs) F(heat_lag_W)
#define KIVRA_INDEX_FIELDS(F) \
  F(idx_ktemp_dis) F(idx_ksoc_dis) F(idx_ktemp_chg) F(idx_ksoc_chg)
#define KIVRA_HINT_FIELDS(F) \
  F(plimTemp) F(plimSoc) F(effTemp) F(effSoc) F(ocvTemp) F(ocvSoc) F(impSoc) F(impTemp)

namespace {

// Unset, empty and exactly "0" leave the choice to the CPU check; another value, such as "1" or
// "00", forces the portable kernel.
bool EnvForcesPortable() {
  const char* v = std::getenv("KIVRA_LANES_PORTABLE");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

void PutPoint(ImpedancePointOf<StoredIndex, StoredVec>& to, int l, const ImpedancePoint& from) {
  to.currentIndex.i[l] = from.currentIndex;
  to.currentFraction.d[l] = from.currentFraction;
  to.socIndex.i[l] = from.socIndex;
  to.socFraction.d[l] = from.socFraction;
}

ImpedancePoint GetPoint(const ImpedancePointOf<StoredIndex, StoredVec>& from, int l) {
  ImpedancePoint p{};
  p.currentIndex = from.currentIndex.i[l];
  p.currentFraction = from.currentFraction.d[l];
  p.socIndex = from.socIndex.i[l];
  p.socFraction = from.socFraction.d[l];
  return p;
}

// Every table size of two sets agrees.
bool SameSizes(const BatteryParameters& a, const BatteryParameters& b) {
  // Only the sizes are compared. Breakpoint values may differ between lanes, because each lane
  // keeps its own, but a block has a single maxIndex per axis.
  auto same = [](const Breakpoints& x, const Breakpoints& y) { return x.maxIndex == y.maxIndex; };
  return same(a.ocv.temp_C, b.ocv.temp_C) && same(a.ocv.soc, b.ocv.soc) &&
         same(a.impedance.current_A, b.impedance.current_A) &&
         same(a.impedance.soc, b.impedance.soc) && same(a.impedance.temp_C, b.impedance.temp_C) &&
         same(a.efficiency.temp_C, b.efficiency.temp_C) &&
         same(a.efficiency.soc, b.efficiency.soc) &&
         same(a.powerLimit.temp_C, b.powerLimit.temp_C) &&
         same(a.powerLimit.soc, b.powerLimit.soc) &&
         same(a.powerFactor.temp_C, b.powerFactor.temp_C) &&
         same(a.powerFactor.soc_discharge.x, b.powerFactor.soc_discharge.x) &&
         same(a.powerFactor.soc_charge.x, b.powerFactor.soc_charge.x);
}

// maxIndex is the index of the last breakpoint, so a maxIndex of 4 means 5 nodes.
size_t Nodes(const Breakpoints& b) { return static_cast<size_t>(b.maxIndex) + 1; }

// Entry g here and entry g of kLaneGrids must name the same grid. Interleave and Build pair them
// by index, so a changed order in one list would fill a grid with another grid's values.
constexpr ImpedanceGrid ImpedanceTables::*kGrids[] = {
    &ImpedanceTables::rs_dis_ohm,  &ImpedanceTables::rs_chg_ohm,  &ImpedanceTables::rlt_dis_ohm,
    &ImpedanceTables::rlt_chg_ohm, &ImpedanceTables::clt_dis_F,   &ImpedanceTables::clt_chg_F,
    &ImpedanceTables::rst_dis_ohm, &ImpedanceTables::rst_chg_ohm, &ImpedanceTables::cst_dis_F,
    &ImpedanceTables::cst_chg_F};
constexpr ImpedanceGridOf<LaneTable<StoredVec>> ImpedanceTablesOf<LaneTable<StoredVec>>::*kLaneGrids[] = {
    &ImpedanceTablesOf<LaneTable<StoredVec>>::rs_dis_ohm,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::rs_chg_ohm,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::rlt_dis_ohm,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::rlt_chg_ohm,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::clt_dis_F,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::clt_chg_F,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::rst_dis_ohm,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::rst_chg_ohm,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::cst_dis_F,
    &ImpedanceTablesOf<LaneTable<StoredVec>>::cst_chg_F};

bool AllFinite(const double* v, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (!std::isfinite(v[k])) return false;
  }
  return true;
}

}  // namespace

// The environment is asked first, so the portable kernel can be forced on a CPU that has AVX2. A
// build without KIVRA_LANES_AVX2 has no other kernel to offer.
Kernel BestKernel() {
#if defined(KIVRA_LANES_AVX2)
  if (EnvForcesPortable()) return Kernel::kPortable;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? Kernel::kAvx2 : Kernel::kPortable;
#else
  (void)EnvForcesPortable;
  return Kernel::kPortable;
#endif
}

// Lays the tables of a block's four sets side by side and returns the parameters that point at
// them. Past the last lane the last set is repeated: with 6 lanes, block 1 takes sets 4, 5, 5 and
// 5. Sizes are read from the block's first lane, which is enough only because Build has already
// checked that all sets agree.
StoredParams LaneEngine::Interleave(int32_t block) {
  const BatteryParameters* lane[kWidth];
  for (int l = 0; l < kWidth; ++l) {
    const int32_t at = block * kWidth + l;
    lane[l] = sets_[at < laneCount_ ? at : laneCount_ - 1];
  }
  // A table of n nodes, node by node, taken from the same table of each
  // lane's set (which field: pick).
  auto table = [&](size_t n, auto pick) {
    // Node k of lane l lands at k * kWidth + l, the layout LaneTable loads from: node 2 of lane 1
    // is element 9.
    std::vector<double> nodes(n * kWidth);
    for (size_t k = 0; k < n; ++k) {
      for (int l = 0; l < kWidth; ++l) nodes[k * kWidth + l] = pick(*lane[l])[k];
    }
    // Moving the vector keeps its heap buffer, so the pointer handed out stays good even when
    // tables_ grows. It ends when the next Build clears tables_.
    tables_.push_back(std::move(nodes));
    return LaneTable<StoredVec>{tables_.back().data()};
  };
  auto axis = [&](auto pick) {
    const Breakpoints& first = pick(*lane[0]);
    return BreakpointsOf<LaneTable<StoredVec>>{
        table(Nodes(first), [&](const BatteryParameters& s) { return pick(s).values; }),
        first.maxIndex};
  };
  auto real = [&](auto pick) {
    StoredVec v;
    for (int l = 0; l < kWidth; ++l) v.d[l] = pick(*lane[l]);
    return v;
  };
  const BatteryParameters& p0 = *lane[0];
  StoredParams p{};
  using P = const BatteryParameters&;
  p.ocv.temp_C = axis([](P s) -> const Breakpoints& { return s.ocv.temp_C; });
  p.ocv.soc = axis([](P s) -> const Breakpoints& { return s.ocv.soc; });
  const size_t ocvNodes = Nodes(p0.ocv.temp_C) * Nodes(p0.ocv.soc);
  p.ocv.discharge_V = table(ocvNodes, [](P s) { return s.ocv.discharge_V; });
  p.ocv.charge_V = table(ocvNodes, [](P s) { return s.ocv.charge_V; });

  p.impedance.current_A = axis([](P s) -> const Breakpoints& { return s.impedance.current_A; });
  p.impedance.soc = axis([](P s) -> const Breakpoints& { return s.impedance.soc; });
  p.impedance.temp_C = axis([](P s) -> const Breakpoints& { return s.impedance.temp_C; });
  // Each grid is one flat array over three axes: 3 current, 5 soc and 4 temp_C breakpoints give 60
  // nodes per lane.
  const size_t impNodes = Nodes(p0.impedance.current_A) * Nodes(p0.impedance.soc) *
                          Nodes(p0.impedance.temp_C);
  // Starts true and is narrowed grid by grid. One grid that does not repeat in one lane makes it
  // false for the whole block, since all four lanes go through the same lookup.
  p.impedance.allLayersRepeat = true;
  for (size_t g = 0; g < std::size(kGrids); ++g) {
    const auto member = kGrids[g];
    auto& grid = p.impedance.*kLaneGrids[g];
    grid.values = table(impNodes, [&](P s) { return (s.impedance.*member).values; });
    grid.layersRepeat = true;
    for (int l = 0; l < kWidth; ++l) grid.layersRepeat = grid.layersRepeat && (lane[l]->impedance.*member).layersRepeat;
    p.impedance.allLayersRepeat = p.impedance.allLayersRepeat && grid.layersRepeat;
  }

  p.efficiency.temp_C = axis([](P s) -> const Breakpoints& { return s.efficiency.temp_C; });
  p.efficiency.soc = axis([](P s) -> const Breakpoints& { return s.efficiency.soc; });
  p.efficiency.charge = table(Nodes(p0.efficiency.temp_C) * Nodes(p0.efficiency.soc),
                              [](P s) { return s.efficiency.charge; });

  p.powerLimit.temp_C = axis([](P s) -> const Breakpoints& { return s.powerLimit.temp_C; });
  p.powerLimit.soc = axis([](P s) -> const Breakpoints& { return s.powerLimit.soc; });
  const size_t plimNodes = Nodes(p0.powerLimit.temp_C) * Nodes(p0.powerLimit.soc);
  p.powerLimit.discharge_W = table(plimNodes, [](P s) { return s.powerLimit.discharge_W; });
  p.powerLimit.charge_W = table(plimNodes, [](P s) { return s.powerLimit.charge_W; });

  p.powerFactor.temp_C = axis([](P s) -> const Breakpoints& { return s.powerFactor.temp_C; });
  const size_t factorNodes = Nodes(p0.powerFactor.temp_C);
  p.powerFactor.temp_discharge = table(factorNodes, [](P s) { return s.powerFactor.temp_discharge; });
  p.powerFactor.temp_charge = table(factorNodes, [](P s) { return s.powerFactor.temp_charge; });
  p.powerFactor.soc_discharge.x =
      axis([](P s) -> const Breakpoints& { return s.powerFactor.soc_discharge.x; });
  p.powerFactor.soc_discharge.factor = table(Nodes(p0.powerFactor.soc_discharge.x),
                                             [](P s) { return s.powerFactor.soc_discharge.factor; });
  p.powerFactor.soc_charge.x =
      axis([](P s) -> const Breakpoints& { return s.powerFactor.soc_charge.x; });
  p.powerFactor.soc_charge.factor = table(Nodes(p0.powerFactor.soc_charge.x),
                                          [](P s) { return s.powerFactor.soc_charge.factor; });

  // A true flag is stored as all 64 bits set, the same form a vector comparison gives, so it can
  // serve directly as a blend mask.
  for (int l = 0; l < kWidth; ++l) {
    p.chargeLimitFollowsCapacity.m[l] = lane[l]->chargeLimitFollowsCapacity ? ~uint64_t{0} : 0;
  }
  p.chargeLimit_As = real([](P s) { return s.chargeLimit_As; });
  p.thermalMassFloor_JK = real([](P s) { return s.thermalMassFloor_JK; });
  p.heatLagTimeConstant_s = real([](P s) { return s.heatLagTimeConstant_s; });
  return p;
}

// Returns an empty string on success and the reason otherwise. The size check runs before any
// member changes, so a set with other sizes leaves an earlier build as it was. The pointers in
// sets must not be null, as each one is dereferenced.
std::string LaneEngine::Build(const std::vector<const BatteryParameters*>& sets, Kernel kernel) {
  if (sets.empty()) return "at least one lane is needed";
  for (size_t k = 1; k < sets.size(); ++k) {
    if (!SameSizes(*sets[0], *sets[k])) {
      return "the parameter set of lane " + std::to_string(k) +
             " has other table sizes than lane 0's: every lane's set needs the same sizes";
    }
  }
  kernel_ = kernel;
  sets_ = sets;
  laneCount_ = static_cast<int32_t>(sets.size());
  // Rounds up, so 6 lanes need (6 + 3) / 4 = 2 blocks, the second with two padding lanes.
  blockCount_ = (laneCount_ + kWidth - 1) / kWidth;
  tables_.clear();
  // Room for more than the 31 tables Interleave adds per block: 12 breakpoint axes and 19 value
  // tables.
  tables_.reserve(static_cast<size_t>(blockCount_) * 40);
  params_.clear();
  allRepeat_.clear();
  impTempTracked_.clear();
  // The sets of a block's lanes, in order (the last lane repeated past the end).
  auto setsOf = [&](int32_t b) {
    std::vector<const BatteryParameters*> own;
    for (int l = 0; l < kWidth; ++l) {
      const int32_t at = b * kWidth + l;
      own.push_back(sets_[at < laneCount_ ? at : laneCount_ - 1]);
    }
    return own;
  };
  for (int32_t b = 0; b < blockCount_; ++b) {
    // A block whose lanes have the sets of an earlier block's reads its tables.
    int32_t same = -1;
    // Compares the set pointers, not their contents. With 8 lanes on one set, block 1 matches
    // block 0 and copies its params_ entry, whose table pointers lead to the same storage; equal
    // sets at different addresses are interleaved again.
    for (int32_t e = 0; e < b && same < 0; ++e) {
      if (setsOf(e) == setsOf(b)) same = e;
    }
    params_.push_back(same >= 0 ? params_[same] : Interleave(b));
    const StoredParams& p = params_.back();
    allRepeat_.push_back(p.impedance.allLayersRepeat ? 1 : 0);
    StoredMask tracked{};
    for (int l = 0; l < kWidth; ++l) {
      const int32_t at = b * kWidth + l;
      const BatteryParameters& own = *sets_[at < laneCount_ ? at : laneCount_ - 1];
      // Goes by the lane's own set, whereas allRepeat_ speaks for the whole block. If only lane 3
      // of a block has layers that differ, allRepeat_ is 0 and the mask is set for lane 3 alone.
      tracked.m[l] = own.impedance.allLayersRepeat ? 0 : ~uint64_t{0};
      // Where the block reads a grid over temperature that this lane's set
      // would read on one layer, both give the same value for finite entries.
      const size_t impNodes = Nodes(own.impedance.current_A) * Nodes(own.impedance.soc) *
                              Nodes(own.impedance.temp_C);
      for (size_t g = 0; g < std::size(kGrids); ++g) {
        const ImpedanceGrid& grid = own.impedance.*kGrids[g];
        // Concerns a grid that repeats in this lane's set but not in the block as a whole, so that
        // this lane is interpolated over temperature too. A padding lane has the last lane's set,
        // which was checked just before it, so the number reported is that of a real lane.
        if (grid.layersRepeat && !(p.impedance.*kLaneGrids[g]).layersRepeat &&
            !AllFinite(grid.values, impNodes)) {
          return "lane " + std::to_string(at) +
                 ": an impedance table with non-finite entries repeats over temperature in "
                 "this lane's set but not in another of its block";
        }
      }
    }
    impTempTracked_.push_back(tracked);
  }
  // The blocks include the padding lanes, while the last inputs and outputs are kept for real
  // lanes only. Reset writes into all three, so they must have their sizes first.
  blocks_.assign(static_cast<size_t>(blockCount_), StoredBlock{});
  lastInputs_.assign(static_cast<size_t>(laneCount_) * kInputCount, 0.0);
  lastOutputs_.assign(static_cast<size_t>(laneCount_) * kOutputCount, 0.0);
  Reset();
  return {};
}

// Puts all lanes back to the start without touching the parameters, so a new run needs no second
// Build. The start state is computed once and written to each lane, since BatteryStart is given no
// parameter set.
void LaneEngine::Reset() {
  // Each lane starts as a registered instance does: zero records, then the
  // model's start values.
  BatterySignals sig{};
  BatteryStates x{};
  BatteryWork work{};
  uint8_t firstInit = 1;
  BatteryStart(x, work, firstInit);
  for (int32_t l = 0; l < laneCount_; ++l) {
    Write(l, sig, x, work);
    // Before the first step a lane's last inputs are the defaults and its last outputs are zero,
    // while host_in in its signals starts at zero.
    std::memcpy(&lastInputs_[l * kInputCount], kInputDefaults, sizeof kInputDefaults);
    std::memset(&lastOutputs_[l * kOutputCount], 0, kOutputCount * sizeof(double));
  }
  // Lanes past the last one (in the last block) copy it.
  for (int32_t l = laneCount_; l < blockCount_ * kWidth; ++l) Write(l, sig, x, work);
  clock_ = Clock{};
  steps_ = 0;
}

// Advances all lanes by n steps. The inputs are ordered by step, then lane, then input, so the
// caller must supply n * laneCount_ * kInputCount values. An n of zero or less changes nothing.
void LaneEngine::Step(const double* inputs, double* outputs, int64_t n) {
  if (n <= 0) return;
  // Borrows the engine's storage for this call; the kernel updates the blocks in place.
  BlockSet set{params_.data(),   blocks_.data(), allRepeat_.data(), impTempTracked_.data(),
               blockCount_,      laneCount_,     lastOutputs_.data()};
#if defined(KIVRA_LANES_AVX2)
  if (kernel_ == Kernel::kAvx2) {
    StepBlocksAvx2(set, inputs, outputs, n);
  } else {
    StepBlocksPortable(set, inputs, outputs, n);
  }
#else
  StepBlocksPortable(set, inputs, outputs, n);
#endif
  // Keeps the inputs of the final step only. With 6 lanes, 14 inputs and n = 3 they start at 2 * 6
  // * 14 = 168 and are 84 values long.
  std::memcpy(lastInputs_.data(), inputs + (n - 1) * laneCount_ * kInputCount,
              lastInputs_.size() * sizeof(double));
  // The clocks, as each step of an instance advances them.
  for (int64_t k = 0; k < n; ++k) {
    Clock& c = clock_;
    // Computed from tick0 before it is advanced, whereas taskTimes[1] below uses tick1 after its
    // increment. Swapping either order would shift that time by a step against an instance's own.
    c.stopTime = StepEndTime(c.tick0, c.tick0High, kStepSeconds);
    // A low word that wraps to 0 carries one into the high word, so the tick count goes on past
    // the range of the low word.
    if (++c.tick0 == 0U) ++c.tick0High;
    c.taskTimes[0] = c.stopTime;
    if (++c.tick1 == 0U) ++c.tick1High;
    c.taskTimes[1] = timing_detail::TickTime(c.tick1, c.tick1High, kStepSeconds);
  }
  steps_ += static_cast<uint64_t>(n);
}

// Stores one instance's records in the lane's slot and leaves the other three lanes of the block
// alone: lane 6 is slot 2 of block 1. Padding lanes are valid targets too, and Reset and CopyFrom
// rely on that.
void LaneEngine::Write(int32_t lane, const BatterySignals& sig, const BatteryStates& x,
                       const BatteryWork& work) {
  StoredBlock& b = blocks_[lane / kWidth];
  const int l = lane % kWidth;
  for (int k = 0; k < kInputCount; ++k) b.sig.host_in[k].d[l] = sig.host_in[k];
#define KIVRA_PUT(name) b.sig.name.d[l] = sig.name;
  KIVRA_SIGNAL_FIELDS(KIVRA_PUT)
#undef KIVRA_PUT
#define KIVRA_PUT(name) b.x.name.d[l] = x.name;
  KIVRA_STATE_FIELDS(KIVRA_PUT)
#undef KIVRA_PUT
  auto& w = b.work;
  w.volts_memory.d[l] = work.volts_memory;
#define KIVRA_PUT(name) w.name.i[l] = work.name;
  KIVRA_INDEX_FIELDS(KIVRA_PUT)
#undef KIVRA_PUT
  w.temp_ic_pending.m[l] = work.temp_ic_pending != 0 ? ~uint64_t{0} : 0;
  w.charge_ic_pending.m[l] = work.charge_ic_pending != 0 ? ~uint64_t{0} : 0;
  // The instance holds the current and the parallel count as bit patterns, the block as doubles.
  // bit_cast carries the bits over unchanged, so -0.0 and NaN survive the trip in both directions.
  // branchValid has no counterpart here, because the lanes recompute their branch values every
  // evaluation.
  const BatteryLookupHints& h = work.hints;
#define KIVRA_PUT(name) w.hints.name.i[l] = h.name;
  KIVRA_HINT_FIELDS(KIVRA_PUT)
#undef KIVRA_PUT
  w.hints.current.d[l] = std::bit_cast<double>(h.currentBits);
  w.hints.nParallel.d[l] = std::bit_cast<double>(h.nParallelBits);
  w.hints.branch_A.d[l] = h.branch_A;
  PutPoint(w.hints.discharge, l, h.discharge);
  PutPoint(w.hints.charge, l, h.charge);
}

// The reverse of Write for one lane. Signals and states are filled field by field, so a field
// outside the lists keeps the caller's value.
void LaneEngine::Read(int32_t lane, BatterySignals& sig, BatteryStates& x,
                      BatteryWork& work) const {
  const StoredBlock& b = blocks_[lane / kWidth];
  const int l = lane % kWidth;
  for (int k = 0; k < kInputCount; ++k) sig.host_in[k] = b.sig.host_in[k].d[l];
#define KIVRA_GET(name) sig.name = b.sig.name.d[l];
  KIVRA_SIGNAL_FIELDS(KIVRA_GET)
#undef KIVRA_GET
#define KIVRA_GET(name) x.name = b.x.name.d[l];
  KIVRA_STATE_FIELDS(KIVRA_GET)
#undef KIVRA_GET
  const auto& w = b.work;
  // Clears the whole record first, so whatever the block does not store comes out as its default
  // and not as a leftover of the caller's.
  work = BatteryWork{};
  work.volts_memory = w.volts_memory.d[l];
#define KIVRA_GET(name) work.name = w.name.i[l];
  KIVRA_INDEX_FIELDS(KIVRA_GET)
#undef KIVRA_GET
  work.temp_ic_pending = w.temp_ic_pending.m[l] != 0 ? 1 : 0;
  work.charge_ic_pending = w.charge_ic_pending.m[l] != 0 ? 1 : 0;
  BatteryLookupHints& h = work.hints;
#define KIVRA_GET(name) h.name = w.hints.name.i[l];
  KIVRA_HINT_FIELDS(KIVRA_GET)
#undef KIVRA_GET
  // An instance recomputes its branch values before it next trusts them.
  h.branchValid = false;
  h.currentBits = std::bit_cast<uint64_t>(w.hints.current.d[l]);
  h.nParallelBits = std::bit_cast<uint64_t>(w.hints.nParallel.d[l]);
  h.branch_A = w.hints.branch_A.d[l];
  h.discharge = GetPoint(w.hints.discharge, l);
  h.charge = GetPoint(w.hints.charge, l);
}

// Makes an instance carry on from where this lane stands: shared clock, records, and the last
// inputs and outputs in its exchange buffers. The instance's run status and log are not touched.
void LaneEngine::CopyTo(int32_t lane, Instance& instance) const {
  SimModel& m = instance.model;
  m.tick0 = clock_.tick0;
  m.tick0High = clock_.tick0High;
  m.tick1 = clock_.tick1;
  m.tick1High = clock_.tick1High;
  m.taskTimes[0] = clock_.taskTimes[0];
  m.taskTimes[1] = clock_.taskTimes[1];
  m.solver.stopTime = clock_.stopTime;
  // With firstInit at 0 the instance is marked as already started, matching the running state
  // copied in below.
  m.majorStep = 1;
  m.firstInit = 0;
  Read(lane, instance.signals, instance.states, instance.work);
  std::memcpy(instance.exchange.inputs, inputs(lane), kInputCount * sizeof(double));
  std::memcpy(instance.exchange.outputs, outputs(lane), kOutputCount * sizeof(double));
}

// Compares the tick counts alone, as the times in clock_ are derived from them. CopyFrom copies no
// clock, so this is how a caller learns whether an instance stands at the same step as the lanes.
bool LaneEngine::SameClock(const Instance& instance) const {
  const SimModel& m = instance.model;
  return m.tick0 == clock_.tick0 && m.tick0High == clock_.tick0High && m.tick1 == clock_.tick1 &&
         m.tick1High == clock_.tick1High;
}

// Replaces one lane's state with the instance's. The lane must be below laneCount_, because
// padding lanes have no place in lastInputs_ and lastOutputs_. Its parameters stay those given to
// Build, whatever set the instance uses.
void LaneEngine::CopyFrom(int32_t lane, const Instance& instance) {
  Write(lane, instance.signals, instance.states, instance.work);
  // A padding lane of the last block follows the last lane.
  if (lane == laneCount_ - 1) {
    for (int32_t l = laneCount_; l < blockCount_ * kWidth; ++l) {
      Write(l, instance.signals, instance.states, instance.work);
    }
  }
  std::memcpy(&lastInputs_[lane * kInputCount], instance.exchange.inputs,
              kInputCount * sizeof(double));
  std::memcpy(&lastOutputs_[lane * kOutputCount], instance.exchange.outputs,
              kOutputCount * sizeof(double));
}

}  // namespace kivra::internal::lanes
