# cmake -DFILES=<dll;...> -DTREE=<windows tree> -P require_windows_binaries.cmake
# Fails, naming what to build, when a Windows binary the FMUs carry is missing.
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The FMUs are to carry Windows binaries (KIVRA_WINDOWS_BUILD_DIR=${TREE}), "
      "but ${file} does not exist. Build the Windows tree first: `make windows` "
      "(or `cmake --preset windows && cmake --build --preset windows`), "
      "or configure with -DKIVRA_WINDOWS_BUILD_DIR= for Linux-only FMUs.")
  endif()
endforeach()
