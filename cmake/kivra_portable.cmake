# Shipped Linux modules (KIVRA_Battery.so, the FMU binaries, libkivra.so) that
# load on glibc 2.28 and later (RHEL 8, Ubuntu 20.04, Debian 10 onwards):
# glibc's newer symbols are wrapped to older ones (src/support/glibc_baseline.cpp)
# and the unwinder comes from the system's libgcc_s.so.1 rather than a static
# copy that calls _dl_find_object (2.35). Sanitizer builds link as they are.
set(KIVRA_PORTABLE_LINUX OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$"
   AND NOT KIVRA_SANITIZE AND NOT KIVRA_TSAN AND NOT KIVRA_FUZZ)
  set(KIVRA_PORTABLE_LINUX ON)
  add_library(kivra_glibc_baseline OBJECT ${PROJECT_SOURCE_DIR}/src/support/glibc_baseline.cpp)
  set_target_properties(kivra_glibc_baseline PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(kivra_glibc_baseline_streams OBJECT
    ${PROJECT_SOURCE_DIR}/src/support/glibc_baseline_streams.cpp)
  set_target_properties(kivra_glibc_baseline_streams PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()

# kivra_portable_module(TARGET [STRIP] [STREAMS]): TARGET takes the glibc
# baseline; with STRIP its symbol tables and debug sections are dropped as
# well (the exported functions stay in the dynamic symbol table); with
# STREAMS it also takes the baseline of the C++ runtime's file streams
# (src/support/glibc_baseline_streams.cpp).
function(kivra_portable_module target)
  cmake_parse_arguments(arg "STRIP;STREAMS" "" "" ${ARGN})
  if(WIN32)
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
    if(arg_STRIP)
      target_link_options(${target} PRIVATE -s)
    endif()
    return()
  endif()
  if(NOT KIVRA_PORTABLE_LINUX)
    return()
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kivra_glibc_baseline>)
  target_link_options(${target} PRIVATE -shared-libgcc
    -Wl,--wrap=stat -Wl,--wrap=lstat -Wl,--wrap=fstat -Wl,--wrap=arc4random)
  if(arg_STREAMS)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:kivra_glibc_baseline_streams>)
    target_link_options(${target} PRIVATE -Wl,--wrap=fstat64 -Wl,--wrap=pthread_once)
  endif()
  if(arg_STRIP)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()
