// The identity of one FMU, from the definitions its build gives this file.
#include "fmu/fmu_identity.h"

#ifndef KIVRA_FMU_MODEL_IDENTIFIER
#define KIVRA_FMU_MODEL_IDENTIFIER "KIVRA_Battery"
#endif
#ifndef KIVRA_FMU_PARAMETER_FILE
#define KIVRA_FMU_PARAMETER_FILE ""
#endif
#ifndef KIVRA_FMU_CELL_DIGEST
#define KIVRA_FMU_CELL_DIGEST ""
#endif

namespace kivra::internal::fmu {

const FmuIdentity& Identity() {
  static constexpr FmuIdentity kIdentity{KIVRA_FMU_MODEL_IDENTIFIER, KIVRA_FMU_PARAMETER_FILE,
                                         KIVRA_FMU_CELL_DIGEST};
  return kIdentity;
}

}  // namespace kivra::internal::fmu
