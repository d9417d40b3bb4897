/*
 * Opens a ZIP archive through libzip and lists its files, reads one into memory or unpacks them
 * all below a folder. Open must succeed first, as the other methods use the handle it stores,
 * which stays open until the destructor. Unpacking goes through the listing and the single read,
 * so it skips directory entries too. Failures are returned as false with a text in error.
 */
#include "fmu_archive.h"

#include <zip.h>

#include <fstream>

namespace kivra::internal::fmu_test {

namespace {
zip_t* Zip(void* p) { return static_cast<zip_t*>(p); }
}  // namespace

FmuArchive::~FmuArchive() {
  // Closes without writing anything back, which suits an archive opened read-only.
  if (zip_ != nullptr) zip_discard(Zip(zip_));
}

bool FmuArchive::Open(const std::filesystem::path& path, std::string& error) {
  int code = 0;
  // ZIP_CHECKCONS makes libzip run additional consistency checks and refuse an archive that fails
  // them.
  zip_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (zip_ == nullptr) {
    // Without a handle there is only the code to build a text from. The text belongs to e and must
    // be copied before zip_error_fini releases it.
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    error = path.string() + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  return true;
}

std::vector<std::string> FmuArchive::Entries() const {
  std::vector<std::string> names;
  const zip_int64_t n = zip_get_num_entries(Zip(zip_), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(Zip(zip_), static_cast<zip_uint64_t>(i), 0);
    // A directory entry ends in a slash, as in "binaries/".
    if (name != nullptr && *name != '\0' && name[std::char_traits<char>::length(name) - 1] != '/') {
      names.emplace_back(name);
    }
  }
  return names;
}

bool FmuArchive::Read(const std::string& entry, std::string& content, std::string& error) const {
  zip_stat_t stat;
  if (zip_stat(Zip(zip_), entry.c_str(), 0, &stat) != 0) {
    error = "no entry " + entry;
    return false;
  }
  zip_file_t* file = zip_fopen(Zip(zip_), entry.c_str(), 0);
  if (file == nullptr) {
    error = "cannot open entry " + entry;
    return false;
  }
  content.assign(static_cast<size_t>(stat.size), '\0');
  const zip_int64_t got = zip_fread(file, content.data(), stat.size);
  zip_fclose(file);
  // Also catches the -1 that zip_fread returns on an error.
  if (got != static_cast<zip_int64_t>(stat.size)) {
    error = "short read of " + entry;
    return false;
  }
  return true;
}

bool FmuArchive::ExtractAll(const std::filesystem::path& dir, std::string& error) const {
  for (const std::string& entry : Entries()) {
    const std::filesystem::path relative(entry);
    // Any ".." in the name is enough, so "a..b" is refused as well. Files unpacked before a
    // refused entry stay on disk.
    if (relative.is_absolute() || entry.find("..") != std::string::npos ||
        entry.find('\\') != std::string::npos) {
      error = "refusing entry " + entry;
      return false;
    }
    std::string content;
    if (!Read(entry, content, error)) return false;
    const std::filesystem::path target = dir / relative;
    // Directory entries are left out of the listing, so the folders are made from the file paths.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing before the check brings out a failed write here, and a failed open shows in the
    // same test.
    if (!out.flush()) {
      error = "cannot write " + target.string();
      return false;
    }
  }
  return true;
}

}  // namespace kivra::internal::fmu_test
