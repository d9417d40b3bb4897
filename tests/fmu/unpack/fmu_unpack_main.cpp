// fmu_unpack FMU DIR: unpacks the archive into DIR (emptied first) and writes
// DIR/description.txt from its modelDescription.xml, for the importer tests.
#include <cstdio>

#include "fmu_archive.h"
#include "parsed_description.h"

int main(int argc, char** argv) {
  using namespace kivra::internal::fmu_test;
  // A wrong number of arguments gives exit status 2, a failed unpacking or write gives 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: fmu_unpack FMU DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  std::string error, xml;
  FmuArchive archive;
  ParsedDescription description;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // The chain runs strictly left to right: extraction and the read need the open archive, and the
  // parser needs the text that Read puts into xml. The first failing step ends it, and error is
  // printed.
  if (!archive.Open(argv[1], error) || !archive.ExtractAll(dir, error) ||
      !archive.Read("modelDescription.xml", xml, error) ||
      !ParseModelDescription(xml, description, error)) {
    std::fprintf(stderr, "fmu_unpack: %s\n", error.c_str());
    return 1;
  }
  if (!WriteDescriptionFile(dir / kDescriptionFileName, description.ToDescriptionFile())) {
    std::fprintf(stderr, "fmu_unpack: cannot write %s\n", (dir / kDescriptionFileName).c_str());
    return 1;
  }
  std::printf("unpacked %s into %s\n", argv[1], argv[2]);
  return 0;
}
