/* Runs a short drive cycle through the KIVRA_Battery C API and prints the
 * pack's terminal voltage, SOC and temperature once per second.
 *
 *   drive_cycle [--bits] [RESULT.mat]
 *
 * --bits prints every value as the hexadecimal bits of its double, for exact
 * comparisons between builds. With RESULT.mat the run's logged model times
 * are written there at the end. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "kivra/kivra.h"

/* Current (A, positive = discharge) from each time on, held until the next. */
static const struct { double time_s, current_A; } cycle[] = {
    {0.0, 10.0}, {2.0, 40.0}, {4.0, -20.0}, {6.0, 0.0}, {8.0, 25.0}, {10.0, 0.0}};
static const double duration_s = 12.0;

static void print_value(double v, int bits) {
  if (bits) {
    uint64_t u;
    memcpy(&u, &v, sizeof u);
    printf(",%016" PRIx64, u);
  } else {
    printf(",%.6f", v);
  }
}

int main(int argc, char** argv) {
  int bits = 0;
  const char* result = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--bits") == 0) bits = 1;
    else result = argv[i];
  }
  kivra_options options;
  kivra_options_init(&options);
  options.result_path = result;
  kivra_instance* pack = NULL;
  if (kivra_create(&options, &pack) != KIVRA_OK) {
    fprintf(stderr, "drive_cycle: the instance could not be created\n");
    return 1;
  }
  printf("time_s,batt_volts_V,ees_SOC,batt_temp_C\n");
  const int64_t steps = (int64_t)(duration_s / KIVRA_STEP_SIZE);
  size_t segment = 0;
  double outputs[KIVRA_OUTPUT_COUNT];
  for (int64_t k = 0; k < steps; ++k) {
    const double t = (double)k * KIVRA_STEP_SIZE;
    while (segment + 1 < sizeof cycle / sizeof cycle[0] && cycle[segment + 1].time_s <= t) ++segment;
    if (kivra_set_input(pack, "current1_A", cycle[segment].current_A) != KIVRA_OK ||
        kivra_step(pack, outputs) != KIVRA_OK) {
      fprintf(stderr, "drive_cycle: %s\n", kivra_last_error(pack));
      kivra_destroy(pack);
      return 1;
    }
    if (k % 1000 == 999) {
      printf("%.3f", t);
      print_value(outputs[1], bits);
      print_value(outputs[3], bits);
      print_value(outputs[6], bits);
      printf("\n");
    }
  }
  const kivra_status finished = kivra_finish(pack);
  if (finished != KIVRA_OK) fprintf(stderr, "drive_cycle: %s\n", kivra_last_error(pack));
  kivra_destroy(pack);
  return finished == KIVRA_OK ? 0 : 1;
}
