// The resources folder from the forms of file URI importers pass, and
// parameter files found through it.
#include <gtest/gtest.h>

#include "fmu/resource_location.h"

namespace kivra::internal::fmu {
namespace {

// An empty host and localhost both mean this machine; another host or scheme gives no folder.
// Escapes become raw bytes, so %C3%A9 turns into the two UTF-8 bytes of one letter. The slash
// before a drive letter is dropped on Windows only, as /C: is an ordinary path elsewhere.
TEST(ResourceLocation, FolderOfFileUri) {
  struct Case {
    const char* uri;
    const char* folder;
  } cases[] = {
      {"file:///opt/fmu/resources", "/opt/fmu/resources"},
      {"file:///opt/fmu/resources/", "/opt/fmu/resources"},
      {"file:/opt/fmu/resources", "/opt/fmu/resources"},
      {"file://localhost/opt/fmu/resources", "/opt/fmu/resources"},
      {"file:///opt/my%20fmu/r%C3%A9sources", "/opt/my fmu/r\xC3\xA9sources"},
      {"file:///opt/100%/x", "/opt/100%/x"},  // not an escape: kept
      {"file://otherhost/share/resources", ""},
      {"http://example.org/resources", ""},
      {"", ""},
#if defined(_WIN32)
      {"file:///C:/Users/me/fmu/resources", "C:/Users/me/fmu/resources"},
#else
      {"file:///C:/odd/but/legal", "/C:/odd/but/legal"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(FolderOfFileUri(c.uri), c.folder) << c.uri;
  // A null URI gives the same result as one that is refused.
  EXPECT_EQ(FolderOfFileUri(nullptr), "");
}

// The first four calls share one message string, which shows that success leaves it untouched. An
// absolute path needs no folder; a relative one without a folder fails and says why.
TEST(ResourceLocation, RelativeFilesAreLookedUpInTheResources) {
  std::string why;
  EXPECT_EQ(ResolveInResources("cell.json", "/r", why), "/r/cell.json");
  EXPECT_EQ(ResolveInResources("sub/cell.json", "/r/", why), "/r/sub/cell.json");
  EXPECT_EQ(ResolveInResources("/abs/cell.json", "/r", why), "/abs/cell.json");
  EXPECT_EQ(ResolveInResources("/abs/cell.json", "", why), "/abs/cell.json");
  EXPECT_TRUE(why.empty());
  EXPECT_EQ(ResolveInResources("cell.json", "", why), "");
  EXPECT_NE(why.find("resources"), std::string::npos);
}

}  // namespace
}  // namespace kivra::internal::fmu
