// A UTF-8 path as the UTF-16 text the Windows file functions take; text
// that is not valid UTF-8 is read in the ANSI code page. Windows only.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>

namespace kivra::internal::support {

class WidePath {
 public:
  explicit WidePath(const char* path) {
    UINT codePage = CP_UTF8;
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) {
      codePage = CP_ACP;
      n = MultiByteToWideChar(codePage, 0, path, -1, nullptr, 0);
    }
    if (n <= 0) return;
    text_ = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(n)));
    if (text_ != nullptr &&
        MultiByteToWideChar(codePage, codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, path, -1,
                            text_, n) <= 0) {
      std::free(text_);
      text_ = nullptr;
    }
  }
  ~WidePath() { std::free(text_); }
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;
  const wchar_t* get() const { return text_; }

 private:
  wchar_t* text_ = nullptr;
};

}  // namespace kivra::internal::support
#endif
