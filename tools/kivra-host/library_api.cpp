/*
 * Fills the table of entry points by exported name, trying each one even after a miss; the result
 * is true only if all were found.
 */
#include "library_api.h"

namespace kivra::internal::host {

namespace {

template <typename Function>
bool Resolve(const DynamicLibrary& library, const char* name, Function& target,
             std::string& missing) {
  void* address = library.Symbol(name);
  if (address == nullptr) {
    // Keeps the first name that failed, so later misses do not replace it.
    if (missing.empty()) missing = name;
    return false;
  }
  // A symbol address carries no type, so the signatures in LibraryApi must match the library's
  // exports; a mismatch would show only when called.
  target = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

bool ResolveLibraryApi(const DynamicLibrary& library, LibraryApi& api, std::string& missing) {
  missing.clear();
  bool ok = Resolve(library, "gt_sim_initialize", api.initialize, missing);
  // Uses &= because && would skip the remaining lookups after a failure.
  ok &= Resolve(library, "gt_sim_advance", api.advance, missing);
  ok &= Resolve(library, "gt_sim_terminate", api.terminate, missing);
  ok &= Resolve(library, "gt_sim_getnuminputs", api.getnuminputs, missing);
  ok &= Resolve(library, "gt_sim_getnumoutputs", api.getnumoutputs, missing);
  ok &= Resolve(library, "gt_sim_getinpnam", api.getinpnam, missing);
  ok &= Resolve(library, "gt_sim_getoutnam", api.getoutnam, missing);
  ok &= Resolve(library, "gt_sim_getnumparams", api.getnumparams, missing);
  ok &= Resolve(library, "gt_sim_getparamnamval", api.getparamnamval, missing);
  ok &= Resolve(library, "gt_sim_tuneparam", api.tuneparam, missing);
  ok &= Resolve(library, "gt_sim_tunelookup", api.tunelookup, missing);
  return ok;
}

}  // namespace kivra::internal::host
