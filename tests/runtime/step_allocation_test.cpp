// A running model allocates no memory per step: every heap request of the
// process goes through the counting functions below, and the count must not
// move while the host steps the model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "interface/kivra_battery.h"
#include "kivra/kivra.h"
#include "model/battery_fixture.h"
#include "model/battery_records.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define KIVRA_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVRA_SANITIZED_HEAP 1
#endif
#endif

namespace {
std::atomic<int64_t> heapRequests{0};
void CountRequest() { heapRequests.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

// The C allocation functions are counted too (the logging engine allocates
// with them), except under AddressSanitizer, which owns the C heap; there
// only operator new is counted.
#if !defined(KIVRA_SANITIZED_HEAP) && defined(__GLIBC__)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) {
  CountRequest();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  CountRequest();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  CountRequest();
  return __libc_realloc(block, size);
}
}
#define KIVRA_COUNTS_C_HEAP 1
#endif

namespace {
// Memory for operator new, without counting the request a second time.
void* UncountedAlloc(size_t size) {
#if defined(KIVRA_COUNTS_C_HEAP)
  return __libc_malloc(size == 0 ? 1 : size);
#else
  return std::malloc(size == 0 ? 1 : size);
#endif
}
}  // namespace

// Kept out of line, so that the compiler pairs new with delete and not the
// malloc inside with the free inside.
#define KIVRA_REPLACED [[gnu::noinline]]

KIVRA_REPLACED void* operator new(size_t size) {
  CountRequest();
  if (void* p = UncountedAlloc(size)) return p;
  throw std::bad_alloc();
}
KIVRA_REPLACED void* operator new[](size_t size) { return operator new(size); }
KIVRA_REPLACED void* operator new(size_t size, const std::nothrow_t&) noexcept {
  CountRequest();
  return UncountedAlloc(size);
}
KIVRA_REPLACED void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
KIVRA_REPLACED void operator delete(void* p) noexcept { std::free(p); }
KIVRA_REPLACED void operator delete[](void* p) noexcept { std::free(p); }
KIVRA_REPLACED void operator delete(void* p, size_t) noexcept { std::free(p); }
KIVRA_REPLACED void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace kivra::internal {
namespace {

int64_t Requests() { return heapRequests.load(std::memory_order_relaxed); }

// Calls through a pointer the compiler cannot see through, so that the
// request is really made.
void* (*volatile mallocCall)(size_t) = std::malloc;
void (*volatile freeCall)(void*) = std::free;

TEST(StepAllocation, TheCounterSeesEveryKindOfRequest) {
  int64_t before = Requests();
  delete new int(3);
  EXPECT_EQ(Requests(), before + 1);
#if defined(KIVRA_COUNTS_C_HEAP)
  before = Requests();
  freeCall(mallocCall(24));
  EXPECT_EQ(Requests(), before + 1);
#endif
}

TEST(StepAllocation, SteppingAnInitializedModelAllocatesNothing) {
  test::ScopedTempDir dir;
  ASSERT_EQ(gt_sim_initialize(), 0);
  test::HostInputs in = test::WorkedInputs();
  in[kCurrent1A] = 40;
  double out[kOutputCount] = {};
  double step = 0;

  // 5000 steps: the first step loads the initial conditions, the current
  // reverses every 250 steps, and the 1000-row time log wraps four times.
  int failedSteps = 0;
  const int64_t before = Requests();
  for (int k = 0; k < 5000; ++k) {
    in[kCurrent1A] = (k / 250) % 2 == 0 ? 40.0 - 0.001 * k : -35.0 + 0.001 * k;
    failedSteps += gt_sim_advance(in.data(), kInputCount, out, kOutputCount, &step) != 0;
  }
  const int64_t after = Requests();
  EXPECT_EQ(failedSteps, 0);
  EXPECT_EQ(after, before) << "heap requests during 5000 steps";
  EXPECT_GT(out[1], 0.0);  // the steps ran: a terminal voltage came back

  EXPECT_EQ(gt_sim_terminate(), 0);
  EXPECT_TRUE(std::filesystem::exists("KIVRA_Battery.mat"));
}

// The public API's step and batch step allocate nothing per step either.
TEST(StepAllocation, ApiStepsAllocateNothing) {
  kivra_instance* pack = nullptr;
  ASSERT_EQ(kivra_create(nullptr, &pack), KIVRA_OK);
  std::vector<double> rows(2500 * 14);
  for (int k = 0; k < 2500; ++k) {
    for (int i = 0; i < 14; ++i) rows[k * 14 + i] = kivra_input_default(i);
    rows[k * 14] = (k / 250) % 2 == 0 ? 40.0 : -35.0;
  }
  std::vector<double> out(2500 * 13);
  const int64_t before = Requests();
  for (int k = 0; k < 2500; ++k) {
    kivra_set_inputs(pack, &rows[k * 14], 14);
    kivra_step(pack, &out[k * 13]);
  }
  const kivra_status batch = kivra_step_batch(pack, rows.data(), out.data(), 2500, nullptr);
  const int64_t after = Requests();
  EXPECT_EQ(batch, KIVRA_OK);
  EXPECT_EQ(after, before) << "heap requests during 5000 API steps";
  EXPECT_GT(out.back(), 0.0);  // heat of the last step: the steps ran
  kivra_destroy(pack);
}

}  // namespace
}  // namespace kivra::internal