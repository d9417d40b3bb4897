// What tells one FMU built from this code from another: its model
// identifier (binary names, modelIdentifier, modelName) and the cell it
// ships in resources/ as the default of parameter_file. Defined by
// fmu_identity.cpp, compiled into each FMU binary and its description tool
// with that FMU's values, so one layer library serves every FMU.
#pragma once

namespace kivra::internal::fmu {

struct FmuIdentity {
  const char* model_identifier;
  // The start value of parameter_file: a file in resources/, "" for the built-in cell.
  const char* parameter_file;
  // A digest of that file's bytes ("" without one), part of the instantiation token.
  const char* cell_digest;
};

const FmuIdentity& Identity();

}  // namespace kivra::internal::fmu
