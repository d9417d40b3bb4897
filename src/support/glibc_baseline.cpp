// Linked into the shipped Linux x86-64 modules (with the link options of
// cmake/kivra_portable.cmake) so that they load on glibc 2.28 and later: the
// calls that a newer glibc would bind to newer symbol versions go to what
// every glibc since then has.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

// Before 2.33 glibc had no stat, lstat or fstat symbols: its headers called
// these, which it still keeps (version 1 is x86-64's struct stat).
int kivra_glibc_xstat(int version, const char* path, struct stat* st);
int kivra_glibc_lxstat(int version, const char* path, struct stat* st);
int kivra_glibc_fxstat(int version, int fd, struct stat* st);
__asm__(".symver kivra_glibc_xstat,__xstat@GLIBC_2.2.5");
__asm__(".symver kivra_glibc_lxstat,__lxstat@GLIBC_2.2.5");
__asm__(".symver kivra_glibc_fxstat,__fxstat@GLIBC_2.2.5");
constexpr int kStatVersion = 1;

int __wrap_stat(const char* path, struct stat* st) { return kivra_glibc_xstat(kStatVersion, path, st); }
int __wrap_lstat(const char* path, struct stat* st) { return kivra_glibc_lxstat(kStatVersion, path, st); }
int __wrap_fstat(int fd, struct stat* st) { return kivra_glibc_fxstat(kStatVersion, fd, st); }

// The C++ runtime's random_device refers to arc4random (2.36); the module
// never draws from it, but should it, getentropy (2.25) or /dev/urandom serve.
uint32_t __wrap_arc4random() {
  uint32_t value = 0;
  if (getentropy(&value, sizeof value) == 0) return value;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t n = read(fd, &value, sizeof value);
    close(fd);
    if (n == static_cast<ssize_t>(sizeof value)) return value;
  }
  std::abort();
}

// The C++ runtime skips atomic reference counting when glibc (2.32 and
// later) reports a single-threaded process. This module's own copy never
// does: counting stays atomic, and no newer symbol is needed.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

}  // extern "C"
