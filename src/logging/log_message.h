// Where the logging engine's messages go. Every notice and diagnostic of the
// engine is written through a MessageSink, so that an instance driven through
// an API that must not print can collect them instead.
#pragma once

namespace kivra::internal {

enum : int {
  kMessageStdout = 0,  // notices: wrap notices, the creation line
  kMessageStderr = 1,  // diagnostics
};

// A null write function means the process's standard output and error, with
// the bytes and buffering of printf and fprintf(stderr, ...).
struct MessageSink {
  void (*write)(void* context, int stream, const char* text);
  void* context;
};

#if defined(__GNUC__) && !defined(_WIN32)
#define KIVRA_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define KIVRA_PRINTF_LIKE(f, a)
#endif

// Formats like printf and hands the text to the sink in one piece.
void LogPrint(const MessageSink& sink, int stream, const char* format, ...)
    KIVRA_PRINTF_LIKE(3, 4);

}  // namespace kivra::internal