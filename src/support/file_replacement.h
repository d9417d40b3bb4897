// The steps of replacing a file, as plain system calls that neither
// allocate through the C++ runtime nor throw, for the logging engine and
// for AtomicFile. Paths are UTF-8 (on Windows, text that is not valid UTF-8
// is read in the ANSI code page).
#pragma once

#include <cstddef>

namespace kivra::internal::support {

// Length of the temporary names drawn for target: its name (the first 64
// bytes of it) and ".<12 hex digits>.tmp".
std::size_t TemporaryNameLength(const char* target);

// Writes a temporary name beside target, different on every call and not
// predictable from outside, with its terminating zero; out holds
// TemporaryNameLength(target) + 1 chars.
void DrawTemporaryName(const char* target, char* out);

// Creates path exclusively for reading and writing, with the permissions a
// new file gets from the umask; never opens an existing file or follows a
// link. A descriptor, or -1 with errno set.
int CreateExclusive(const char* path);

// Renames from over to (a file replaced in one step). False with errno set.
bool RenameOver(const char* from, const char* to);

// Syncs the directory that holds path, so that a rename into it lasts
// (nothing to do on Windows, whose rename writes through). False with
// errno set.
bool SyncDirectoryOf(const char* path);

// Syncs an open descriptor's data to the disk. False with errno set.
bool SyncDescriptor(int fd);

bool CloseDescriptor(int fd);

// Removes a file or link; never a directory.
bool RemoveFile(const char* path);

}  // namespace kivra::internal::support
