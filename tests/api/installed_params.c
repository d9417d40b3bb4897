/* A consumer of the installed parameter-file functions: loads the set named
 * on the command line and prints its name, then whether two steps with it
 * give the same outputs, bit for bit, as two steps with the built-in set. */
#include <stdio.h>
#include <string.h>

#include "kivra/kivra.h"
#include "kivra/kivra_params.h"

static int TwoSteps(const kivra_params* set, double* outputs) {
  kivra_options options;
  kivra_options_init(&options);
  options.params = set;
  kivra_instance* pack = NULL;
  if (kivra_create(&options, &pack) != KIVRA_OK) return 0;
  int ok = kivra_set_input(pack, "current1_A", 4.4) == KIVRA_OK &&
           kivra_step(pack, outputs) == KIVRA_OK && kivra_step(pack, outputs) == KIVRA_OK;
  kivra_destroy(pack);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  kivra_params* set = NULL;
  char why[512];
  if (kivra_params_load_file(argv[1], &set, why, sizeof why) != KIVRA_OK) {
    fprintf(stderr, "%s\n", why);
    return 1;
  }
  double loaded[KIVRA_OUTPUT_COUNT];
  double builtin[KIVRA_OUTPUT_COUNT];
  if (!TwoSteps(set, loaded) || !TwoSteps(NULL, builtin)) return 1;
  printf("%s: %s\n", kivra_params_name(set),
         memcmp(loaded, builtin, sizeof loaded) == 0 ? "bit-identical" : "different");
  kivra_params_free(set);
  return 0;
}
