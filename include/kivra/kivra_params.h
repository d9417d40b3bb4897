/* KIVRA_Battery public C API: cell and pack parameter sets.
 *
 * A kivra_params handle holds one complete, validated parameter set (every
 * breakpoint vector and table, the charge-counter limit, the thermal-mass
 * floor and the heat-lag time constant). Handles are immutable: an instance
 * created with one keeps its own copy, so a handle may be freed right after
 * kivra_create. A handle may be read from several threads at once.
 *
 * load_file, load_json, write_file and to_json read and write the JSON file
 * format; like the rest of the API they are in libkivra.
 *
 * Functions with a message buffer write a NUL-terminated reason there when
 * they fail ("" on success); message may be NULL and message_size 0. A
 * failure leaves *params NULL.
 *
 * C99-compatible. */
#ifndef KIVRA_KIVRA_PARAMS_H
#define KIVRA_KIVRA_PARAMS_H

#include <stddef.h>

#include "kivra/kivra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new handle holding the built-in cell. */
KIVRA_API kivra_status kivra_params_builtin(kivra_params** params);
/* A new handle holding the same set as source. */
KIVRA_API kivra_status kivra_params_copy(const kivra_params* source, kivra_params** params);
/* Releases the handle. NULL is ignored. */
KIVRA_API void kivra_params_free(kivra_params* params);
/* The set's "name" ("" when it has none); valid while the handle lives. */
KIVRA_API const char* kivra_params_name(const kivra_params* params);
/* The upper limit, A*s, of the charge counter of an instance created with
 * params (NULL: the built-in cell) whose capacity input is capacity_Ah: the
 * set's fixed limit, or 3600 x capacity_Ah formed as the model forms it when
 * the limit follows the capacity. *follows_capacity (may be NULL) receives 1
 * in that case, else 0. The SOC reads limit / (3600 x capacity_Ah) while the
 * counter is full. */
KIVRA_API double kivra_params_charge_limit(const kivra_params* params, double capacity_Ah,
                                           int* follows_capacity);
/* The warning every door gives before a run whose capacity does not do what
 * it suggests: capacity_Ah not a positive number, or a charge counter whose
 * limit in params (NULL: the built-in cell) is not 3600 x capacity_Ah, so
 * that the SOC does not scale with the capacity. soc_init is the run's;
 * capacity_varies non-zero says that the capacity changes during the run
 * (capacity_Ah is then ignored). source (NULL or "": none) says where the
 * capacity comes from ("column capacity_Ah"); params_hint (NULL or "":
 * none) how this door's user gives a parameter set whose limit follows the
 * capacity ("--params examples/params/builtin-scaled.json"). Writes the
 * text into message (NUL-terminated, cut to message_size; message may be
 * NULL with message_size 0) and returns its whole length: 0 when there is
 * nothing to warn about. */
KIVRA_API size_t kivra_params_capacity_warning(const kivra_params* params, double capacity_Ah,
                                               double soc_init, int capacity_varies,
                                               const char* source, const char* params_hint,
                                               char* message, size_t message_size);
/* The lowest and highest open-circuit voltage per cell, V, in the discharge
 * and charge maps of params (NULL: the built-in cell). */
KIVRA_API void kivra_params_ocv_range(const kivra_params* params, double* min_V, double* max_V);

/* Reads and validates a JSON parameter file. KIVRA_ERROR_IO when the file
 * cannot be read, KIVRA_ERROR_PARAMS when it is not a valid set (the message
 * names the key path and what is wrong). */
KIVRA_API kivra_status kivra_params_load_file(const char* path, kivra_params** params,
                                                       char* message, size_t message_size);
/* The same from the text of a file. */
KIVRA_API kivra_status kivra_params_load_json(const char* text, kivra_params** params,
                                                       char* message, size_t message_size);
/* Writes the set as a JSON file (numbers with 17 significant digits, so that
 * loading it gives the same doubles). The file is written beside path and
 * renamed into place, so path holds either its old content or the whole
 * new file. KIVRA_ERROR_IO when it cannot be written. */
KIVRA_API kivra_status kivra_params_write_file(const kivra_params* params,
                                                        const char* path, char* message,
                                                        size_t message_size);
/* The JSON text of the set into buffer (capacity bytes, NUL-terminated);
 * *length (may be NULL) receives the text's length without the NUL. A
 * buffer that is too small (or NULL with capacity 0) gives
 * KIVRA_ERROR_ARGUMENT with *length set, so that a caller can ask first. */
KIVRA_API kivra_status kivra_params_to_json(const kivra_params* params, char* buffer,
                                                     size_t capacity, size_t* length);

#ifdef __cplusplus
}
#endif

#endif /* KIVRA_KIVRA_PARAMS_H */
