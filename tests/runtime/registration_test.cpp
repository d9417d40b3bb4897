/*
 * Checks that registering the model yields its one shared record in start condition, with internal
 * pointers aimed at its own members, and that the non-finite constants have fixed bit patterns.
 * Every registration returns the same record, so each registration test registers again before
 * looking, and a test may leave the record altered. ExpectFreshRecord holds the start values and
 * runs both after a plain registration and after one over a dirtied record.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/non_finites.h"
#include "runtime/sim_model.h"

namespace kivra::internal {
namespace {

// Stricter than comparing values: a -0.0 has its sign byte set and fails, and padding bytes count
// too.
bool AllZeroBytes(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

void ExpectFreshRecord(const SimModel& m) {
  EXPECT_EQ(m.errorStatus, nullptr);
  EXPECT_EQ(m.taskTimes[0], 0.0);
  EXPECT_EQ(m.taskTimes[1], 0.0);
  EXPECT_EQ(m.tick0, 0U);
  EXPECT_EQ(m.tick0High, 0U);
  EXPECT_EQ(m.tick1, 0U);
  EXPECT_EQ(m.tick1High, 0U);
  EXPECT_EQ(m.majorStep, 1);
  EXPECT_EQ(m.firstInit, 1);
  EXPECT_EQ(m.contStateCount, 7);
  EXPECT_EQ(m.sampleTimeCount, 2);
  EXPECT_EQ(m.baseStep, 0.001);
  EXPECT_EQ(m.taskStep0, 0.001);
  EXPECT_EQ(m.taskStep1, 0.001);
  EXPECT_EQ(m.solver.fixedStep, 0.001);
  EXPECT_EQ(m.startTime, 0.0);
  EXPECT_EQ(m.finalTime, 1372.0);
  EXPECT_STREQ(m.solver.solverName, "rk3");
  EXPECT_EQ(m.sampleTimes[0], 0.0);
  EXPECT_EQ(m.sampleTimes[1], 0.001);
  EXPECT_EQ(m.sampleTaskIds[1], 1);
  EXPECT_EQ(m.sampleHits[0], 1);
  EXPECT_EQ(m.sampleHits[1], 1);
  EXPECT_EQ(m.timingEngineData, nullptr);
  EXPECT_EQ(m.derivTarget, nullptr);
  // The size is that of the block pointed to, so each block is scanned whole, including members no
  // line here names.
  EXPECT_TRUE(AllZeroBytes(m.signals, sizeof *m.signals));
  EXPECT_TRUE(AllZeroBytes(m.states, sizeof *m.states));
  EXPECT_TRUE(AllZeroBytes(m.work, sizeof *m.work));
}

TEST(Registration, LeavesAFreshWiredRecord) {
  SimModel& m = *ModelRegister();
  ExpectFreshRecord(m);
  // Internal references reach the record's own members.
  EXPECT_EQ(&m, &ModelInstance());
  EXPECT_EQ(m.solver.model, &m);
  EXPECT_EQ(m.solver.majorStepRef, &m.majorStep);
  EXPECT_EQ(*m.solver.statesRef, m.states);
  // The solver reaches the time array through one more level of indirection, so the address of
  // element 0 is compared.
  EXPECT_EQ(&(*m.solver.timeRef)[0], &m.taskTimes[0]);
  // Slot 0 is the saved states, which puts derivative row 2 at slot 3.
  EXPECT_EQ(m.solver.intgWork[0], m.intgSaved);
  EXPECT_EQ(m.solver.intgWork[3], m.intgDeriv[2]);
  EXPECT_EQ(m.services.errorStatusRef, &m.errorStatus);
  EXPECT_EQ(m.childBlocks[0], &m.harnessBlock);
  EXPECT_EQ(*m.harnessBlock.servicesRef, &m.services);
  EXPECT_NE(m.logInfo, nullptr);
}

TEST(Registration, SecondRegistrationForgetsThePreviousRun) {
  SimModel& m = *ModelRegister();
  // Each value differs from the one ExpectFreshRecord wants, so a field that registration skipped
  // fails there. The changes to signals, states and work show up only in its byte scans.
  m.tick0 = 17;
  m.tick1High = 3;
  m.taskTimes[0] = 4.5;
  m.majorStep = 0;
  m.firstInit = 0;
  m.errorStatus = "left over";
  m.signals->batt_volts_V = 12.0;
  m.states->charge_As = 99.0;
  m.work->volts_memory = 25.6;
  m.work->reserved[100] = 7;
  m.work->hints.branchValid = true;
  SimModel& again = *ModelRegister();
  EXPECT_EQ(&again, &m);
  ExpectFreshRecord(again);
}

TEST(Registration, ExchangeBlockIsSetUp) {
  SimModel& m = *ModelRegister();
  const HarnessBlock& b = m.harnessBlock;
  EXPECT_STREQ(b.name, "Host Model (Master)");
  EXPECT_STREQ(b.path, "KIVRA_Battery/Host Model (Master)");
  EXPECT_EQ(b.root, &b);
  EXPECT_EQ(b.parent, nullptr);
  EXPECT_EQ(b.model, &m);
  EXPECT_EQ(b.versionStamp, 8480229);
  EXPECT_EQ(b.paramCount, 2);
  EXPECT_EQ(b.expectedParamCount, 2);
  EXPECT_EQ(b.inputPort->width, 13);
  EXPECT_EQ(b.outputPort->width, 14);
  EXPECT_EQ(b.outputPort->signal, m.signals->host_in);
  EXPECT_EQ(b.sampleTimeCount, 1);
  EXPECT_EQ(*b.sampleTime, 0.0);
  EXPECT_EQ(*b.sampleOffset, 0.0);
  EXPECT_EQ(*b.sampleTaskId, 0);
  EXPECT_EQ(b.inputPort->signalRefs[0], &m.signals->batt_current_A);
  // Inputs 10 and 11 read from host_in, the same buffer the output port points at, so the block is
  // fed two of its own outputs. With a width of 13, slot 12 is the last.
  EXPECT_EQ(b.inputPort->signalRefs[10], &m.signals->host_in[9]);
  EXPECT_EQ(b.inputPort->signalRefs[11], &m.signals->host_in[2]);
  EXPECT_EQ(b.inputPort->signalRefs[12], &m.signals->batt_heat_W);
}

TEST(NonFinites, BitPatterns) {
  InitNonFinites(8);
  EXPECT_EQ(std::bit_cast<uint64_t>(infDouble), 0x7FF0000000000000U);
  EXPECT_EQ(std::bit_cast<uint64_t>(minusInfDouble), 0xFFF0000000000000U);
  // Sign bit, all exponent bits and the top fraction bit are set: a quiet NaN with negative sign.
  // Bits are compared because a NaN never equals itself.
  EXPECT_EQ(std::bit_cast<uint64_t>(nanDouble), 0xFFF8000000000000U);
  EXPECT_EQ(std::bit_cast<uint32_t>(infSingle), 0x7F800000U);
  EXPECT_EQ(std::bit_cast<uint32_t>(minusInfSingle), 0xFF800000U);
  EXPECT_EQ(std::bit_cast<uint32_t>(nanSingle), 0xFFC00000U);
  // Volatile makes the comparison happen at run time instead of being folded by the compiler.
  volatile double nan = nanDouble;
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(std::signbit(nanDouble));
  InitNonFinites(8);  // idempotent
  EXPECT_EQ(std::bit_cast<uint64_t>(nanDouble), 0xFFF8000000000000U);
}

}  // namespace
}  // namespace kivra::internal
