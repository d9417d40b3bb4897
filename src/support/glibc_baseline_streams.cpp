// Linked, beside glibc_baseline.cpp, into the shipped Linux modules that
// read files through the C++ runtime's streams (the FMU binaries, which load
// parameter files), with -Wl,--wrap=fstat64 -Wl,--wrap=pthread_once: the
// streams and the locales they set up would otherwise need glibc 2.33 and
// 2.34. Apart from glibc_baseline.cpp because its exception handling would
// bring the C++ runtime's exception memory into modules that have none.
#include <sched.h>
#include <sys/stat.h>

extern "C" {

// fstat64 (2.33) through __fxstat64 (on x86-64 struct stat64 is struct stat;
// version 1 is its layout).
int kivra_glibc_fxstat64(int version, int fd, struct stat64* st);
__asm__(".symver kivra_glibc_fxstat64,__fxstat64@GLIBC_2.2.5");
int __wrap_fstat64(int fd, struct stat64* st) { return kivra_glibc_fxstat64(1, fd, st); }

// pthread_once (in libc from 2.34, before that in libpthread only) for the
// module's own once flags (int, PTHREAD_ONCE_INIT = 0): 0 not yet run, 1
// running, 2 done; an init that throws leaves the flag to be run again.
int __wrap_pthread_once(int* once, void (*init)()) {
  constexpr int kRunning = 1, kDone = 2;
  for (;;) {
    int seen = __atomic_load_n(once, __ATOMIC_ACQUIRE);
    if (seen == kDone) return 0;
    if (seen == 0 && __atomic_compare_exchange_n(once, &seen, kRunning, false, __ATOMIC_ACQ_REL,
                                                 __ATOMIC_ACQUIRE)) {
      try {
        init();
      } catch (...) {
        __atomic_store_n(once, 0, __ATOMIC_RELEASE);
        throw;
      }
      __atomic_store_n(once, kDone, __ATOMIC_RELEASE);
      return 0;
    }
    sched_yield();
  }
}

}  // extern "C"
