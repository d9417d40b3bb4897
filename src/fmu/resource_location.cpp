/*
 * Turns the importer's file URI into a plain folder path and joins relative parameter files to it.
 * FolderOfFileUri cuts off scheme and authority before it decodes escapes, and ResolveInResources
 * takes a folder of that form; in both, an empty string stands for having none.
 */
#include "fmu/resource_location.h"

#include <cstring>

namespace kivra::internal::fmu {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape needs two hex digits after the percent sign; anything else is copied as it stands, so
// "a%20b" becomes "a b" while "%4" and "%zz" stay.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

[[maybe_unused]] bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
#if defined(_WIN32)
  if (!path.empty() && path[0] == '\\') return true;
  if (HasDriveLetter(path)) return true;
#endif
  return false;
}

}  // namespace

std::string FolderOfFileUri(const char* uri) {
  if (uri == nullptr || std::strncmp(uri, "file:", 5) != 0) return "";
  std::string rest = uri + 5;
  if (rest.rfind("//", 0) == 0) {
    // An authority: empty or localhost names this machine.
    const size_t slash = rest.find('/', 2);
    // In "//localhost/dir" the slash is at 11, which gives the host "localhost" and the rest
    // "/dir"; in "///dir" it is at 2 and the host is empty.
    const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && host != "localhost") return "";
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  // Decoded only now, so an escaped slash cannot end the host name early, yet before the drive
  // test, so "/C%3A/dir" is seen as "/C:/dir".
  std::string path = Unescape(rest);
#if defined(_WIN32)
  // "/C:/dir" is the drive path "C:/dir".
  if (path.size() >= 3 && path[0] == '/' && HasDriveLetter(path.substr(1))) path.erase(0, 1);
#endif
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ResolveInResources(const std::string& file, const std::string& resources,
                               std::string& why) {
  if (IsAbsolute(file)) return file;
  if (resources.empty()) {
    why = "a relative path is looked up in the FMU's resources folder, and the importer gave "
          "none";
    return "";
  }
  const char last = resources.back();
  return resources + (last == '/' || last == '\\' ? "" : "/") + file;
}

}  // namespace kivra::internal::fmu
