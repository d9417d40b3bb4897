/* Lanes against instances through the C API alone, for a build that runs
 * elsewhere (the Windows DLL under Wine): six lanes, in the default code and
 * in the portable code, each against an instance fed the same inputs, bit
 * for bit at every step. Prints one line per kernel; exit status 0 when all
 * match. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "kivra/kivra.h"

#define LANES 6
#define STEPS 1500

static double current(int lane, int k) {
  static const double odd[] = {0.0, -0.0, 1e300, -5.0, 40.0};
  switch (lane) {
    case 0: return (k / 400) % 2 == 0 ? 40.0 : -35.0;
    case 1: return (k / 3) % 2 == 0 ? 20.0 : -20.0;
    case 2: return k % 7 == 0 ? NAN : odd[k % 5];
    case 3: return k % 11 == 0 ? INFINITY : -3000.0;
    case 4: return (double)((k * 37) % 101) - 50.0;
    default: return 9000.0;
  }
}

static void lane_inputs(int lane, int k, double* in) {
  for (int i = 0; i < KIVRA_INPUT_COUNT; ++i) in[i] = kivra_input_default(i);
  in[0] = current(lane, k);
  if (lane == 1) in[5] = 1.5;   /* soc_init above full */
  if (lane == 2) in[5] = -0.2;  /* and below empty */
  if (lane == 3) { in[3] = -40.0; in[10] = -60.0; in[8] = 50.0; }
  if (lane == 4) { in[10] = 90.0; in[12] = 0.0; }
  if (lane == 5) in[4] = 0.0;   /* no capacity */
}

/* Bit for bit, except that any two NaNs count as the same (which of two NaNs
 * an operation returns follows the operand order the compiler chose). */
static int same(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (memcmp(&a[i], &b[i], sizeof a[i]) != 0 && !(isnan(a[i]) && isnan(b[i]))) return 0;
  }
  return 1;
}

static int check(uint32_t flags) {
  static double in[LANES * KIVRA_INPUT_COUNT];
  static double out[LANES * KIVRA_OUTPUT_COUNT];
  double expected[KIVRA_OUTPUT_COUNT];
  kivra_instance* packs[LANES] = {0};
  kivra_lanes* lanes = NULL;
  int mismatches = 0;
  /* The inputs carry edge values (NaN among them) that both take unchecked. */
  kivra_options options;
  kivra_options_init(&options);
  options.unchecked_inputs = 1;
  if (kivra_lanes_create(LANES, NULL, flags | KIVRA_LANES_UNCHECKED, &lanes) != KIVRA_OK) return 1;
  for (int l = 0; l < LANES; ++l) {
    if (kivra_create(&options, &packs[l]) != KIVRA_OK) return 1;
  }
  for (int k = 0; k < STEPS; ++k) {
    for (int l = 0; l < LANES; ++l) lane_inputs(l, k, in + l * KIVRA_INPUT_COUNT);
    if (kivra_lanes_step(lanes, in, out, 1) != KIVRA_OK) return 1;
    for (int l = 0; l < LANES; ++l) {
      kivra_set_inputs(packs[l], in + l * KIVRA_INPUT_COUNT, KIVRA_INPUT_COUNT);
      kivra_step(packs[l], expected);
      if (!same(expected, out + l * KIVRA_OUTPUT_COUNT, KIVRA_OUTPUT_COUNT)) {
        if (mismatches++ < 3) printf("lane %d step %d differs\n", l, k);
      }
    }
  }
  for (int l = 0; l < LANES; ++l) {
    double a[KIVRA_STATE_COUNT], b[KIVRA_STATE_COUNT];
    kivra_lanes_get_states(lanes, l, a, KIVRA_STATE_COUNT);
    kivra_get_states(packs[l], b, KIVRA_STATE_COUNT);
    if (!same(a, b, KIVRA_STATE_COUNT)) ++mismatches;
    kivra_destroy(packs[l]);
  }
  printf("lanes_check: %s code, %d lanes x %d steps, %d mismatches\n",
         kivra_lanes_vectorized(lanes) ? "AVX2" : "portable", LANES, STEPS, mismatches);
  kivra_lanes_destroy(lanes);
  return mismatches == 0 ? 0 : 1;
}

int main(void) {
  const int a = check(0);
  const int b = check(KIVRA_LANES_PORTABLE);
  return a | b;
}
