/*
 * Formats a message and passes it to the sink, or straight to stdout or stderr when the sink has
 * no write function.
 */
#include "logging/log_message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kivra::internal {

void LogPrint(const MessageSink& sink, int stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (sink.write == nullptr) {
    std::vfprintf(stream == kMessageStdout ? stdout : stderr, format, args);
    va_end(args);
    return;
  }
  // Most messages fit the local buffer; a long file name takes a heap one.
  char local[512];
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  char* text = local;
  // length excludes the terminator: 511 characters fit, 512 do not. If the heap block fails, the
  // sink gets the first 511.
  if (static_cast<size_t>(length) >= sizeof local) {
    char* large = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (large != nullptr) {
      std::vsnprintf(large, static_cast<size_t>(length) + 1, format, again);
      text = large;
    }
  }
  va_end(again);
  sink.write(sink.context, stream, text);
  if (text != local) std::free(text);
}

}  // namespace kivra::internal
