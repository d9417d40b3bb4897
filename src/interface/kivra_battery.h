// The eleven entry points a co-simulation host calls, with plain C names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/export.h"

extern "C" {

// Run control.
KIVRA_EXPORT int32_t gt_sim_initialize(void);
// A null inputs, outputs or stepSize skips that copy; returns 0 only when the step was computed.
KIVRA_EXPORT int32_t gt_sim_advance(const double* inputs, int32_t inputCount, double* outputs,
                                    int32_t outputCount, double* stepSize);
// Returns 0 without doing anything until an initialization has succeeded.
KIVRA_EXPORT int32_t gt_sim_terminate(void);

// Port queries.
KIVRA_EXPORT int32_t gt_sim_getnuminputs(int32_t* count);
KIVRA_EXPORT int32_t gt_sim_getnumoutputs(int32_t* count);
KIVRA_EXPORT int32_t gt_sim_getinpnam(void* first, void* second);
KIVRA_EXPORT int32_t gt_sim_getoutnam(void* first, void* second);

// Parameter tuning.
KIVRA_EXPORT int32_t gt_sim_getnumparams(int32_t* count);
// *index counts from 0, unlike the element index of gt_sim_tunelookup.
KIVRA_EXPORT int32_t gt_sim_getparamnamval(char* name, double* value, const uint32_t* index);
KIVRA_EXPORT int32_t gt_sim_tuneparam(const char* name, const double* value, size_t length);
// *index runs from 1 to the parameter's element count; a position outside that range writes
// nothing.
KIVRA_EXPORT int32_t gt_sim_tunelookup(const char* name, const int32_t* index, const double* value,
                                       size_t length);
}
