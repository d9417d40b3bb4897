// Every file operation of the logging engine goes through these functions,
// so tests can make a chosen operation fail the way a full or broken disk
// would, and stop a process in the middle of writing a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kivra::internal {

enum class LogFileOp : int32_t {
  kCreate = 0,
  kWrite,
  kRead,
  kRewind,
  kSync,  // stdio buffer to the system, then the system's cache to the disk
  kClose,
  kRename,
  kRemove,
};
constexpr int32_t kLogFileOpCount = 8;

// An open file of the engine. failed records that a write, read or rewind
// fell short: the contents can no longer be trusted, and a sync or close of
// the file then reports failure.
struct LogFile {
  FILE* stream;
  bool failed;
};

// Creates path for reading and writing in binary mode, only if nothing of
// that name exists: an existing file or link (even a dangling one) is
// refused, so the file is never opened through a link. False on failure,
// with errno set (EEXIST for an existing name).
bool LogFileCreate(const char* path, LogFile* file);
// Bytes actually written or read.
size_t LogFileWrite(LogFile* file, const void* data, size_t bytes);
size_t LogFileRead(LogFile* file, void* data, size_t bytes);
bool LogFileRewind(LogFile* file);
// Flushes the stdio buffer and makes the system write the file to its disk.
bool LogFileSync(LogFile* file);
// Releases the stream whatever the outcome; false when data was lost.
bool LogFileClose(LogFile* file);
// Puts from in the place of to in one step, replacing an existing file (or
// link) named to.
bool LogFileRename(const char* from, const char* to);
// Syncs the directory holding path, so that a rename into it lasts. Not
// counted and never failed by the controls below; skipped with the disk
// syncs.
bool LogFileSyncDirectory(const char* path);
// Removes a file or link; never a directory.
bool LogFileRemove(const char* path);
// False when path names a directory or a file this process may not write;
// true when it is writable or does not exist. Only a query: not counted and
// never failed by the controls below.
bool LogFileReplaceable(const char* path);

// Test controls, shared by every thread.
// The k-th operation of the kind from now (1 = the next one) fails once; 0
// cancels a pending failure. Each kind has its own countdown.
void LogFailFileOperation(LogFileOp op, uint64_t k);
// Operations of the kind still to go before its pending failure (0: none).
uint64_t LogPendingFileFailure(LogFileOp op);
// Operations of the kind attempted since the process started.
uint64_t LogFileOperationCount(LogFileOp op);
// Called before every operation with its kind and its number (the count
// including this one); null removes the hook.
using LogFileHook = void (*)(LogFileOp op, uint64_t number);
void LogSetFileHook(LogFileHook hook);
// Lets a test that writes many files skip the disk part of kSync (the stdio
// flush still happens and the operation is still counted and failable).
void LogSkipDiskSync(bool skip);

}  // namespace kivra::internal