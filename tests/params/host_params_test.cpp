// kivra-host with --params and --write-params: the built-in set through the
// file gives the exports' run bit for bit; every broken rule of a file stops
// the host with status 2 and the key path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "host_process.h"
#include "support/temp_dir.h"

namespace kivra::internal::test {
namespace {

// The path is handed to the host and also read by this process, so KIVRA_EXAMPLES_DIR has to be
// valid from both working directories.
std::string Example(const char* name) { return std::string(KIVRA_EXAMPLES_DIR) + "/" + name; }

TEST(HostParams, BuiltInSetThroughTheFileRunsBitForBitLikeTheExports) {
  ScopedTempDir dir;
  // Both runs share these arguments, so they differ only in the parameter source and the output
  // folder. With --every 1 each step gives a row: 120 s at 1 ms are 120000 rows, plus the header
  // and the final row.
  const std::vector<std::string> run = {"--profile", "default", "--duration", "120",
                                        "--every",   "1",       "--quiet"};
  std::vector<std::string> exports = run;
  exports.insert(exports.end(), {"--out", "exports"});
  HostResult r = RunHost(exports, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The written file is compared with the shipped example before it is loaded again, so a
  // difference in the later run can't come from an outdated example. A change to the compiled-in
  // set needs builtin.json updated too.
  r = RunHost({"--write-params", "written.json"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.path() / "written.json"), ReadFile(Example("builtin.json")));

  std::vector<std::string> api = run;
  api.insert(api.end(), {"--params", "written.json", "--out", "api"});
  r = RunHost(api, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string csv = ReadFile(dir.path() / "api" / "outputs.csv");
  // The header, one row per step and the row at the final time.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 120002);
  EXPECT_EQ(csv, ReadFile(dir.path() / "exports" / "outputs.csv"));
  EXPECT_EQ(ReadFile(dir.path() / "api" / "KIVRA_Battery.mat"),
            ReadFile(dir.path() / "exports" / "KIVRA_Battery.mat"));
}

TEST(HostParams, WritesTheLoadedSet) {
  ScopedTempDir dir;
  // Loading and writing must give back the same bytes, so the example file has to keep the
  // writer's own number format, key order and spacing. Reformatting it by hand breaks this test
  // even if no value changes.
  const HostResult r =
      RunHost({"--params", Example("example-20Ah-cell.json"), "--write-params", "copy.json"},
              dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.path() / "copy.json"), ReadFile(Example("example-20Ah-cell.json")));
}

TEST(HostParams, DashWritesToStandardOutput) {
  ScopedTempDir dir;
  // Standard output must hold the JSON and nothing else; a single extra status line there would
  // break the comparison.
  const HostResult r = RunHost({"--write-params", "-"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ReadFile(Example("builtin.json")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "-"));
}

// A directory, a pipe or a link is never replaced by a regular file.
TEST(HostParams, RefusesTargetsThatAreNoRegularFile) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  // Opening a pipe for writing normally waits for a reader, and there is none here, so the host
  // has to look at the target's type before it opens it.
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  WriteFile(dir.path() / "file.json", "{}");
  // The link's target is relative to the folder that holds the link, so it points at file.json
  // beside it.
  std::filesystem::create_symlink("file.json", dir.path() / "link.json");
  for (const char* target : {"folder", "pipe", "link.json"}) {
    const HostResult r = RunHost({"--write-params", target}, dir.path());
    EXPECT_EQ(r.exitCode, 2) << target;
    EXPECT_NE(r.err.find(std::string("--write-params ") + target + ": not a regular file"),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "pipe"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.json"));
  // Unchanged content shows that the host did not write through the link. The count below is the
  // four entries made here plus two output files of the host; a leftover temporary file would
  // raise it above 6.
  EXPECT_EQ(ReadFile(dir.path() / "file.json"), "{}");
  // Nothing else is left beside them than the host's own output files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            6);
}

// One broken rule per file, made from the built-in file by one edit.
struct BadFile {
  const char* name;
  // Must occur in builtin.json as written, including spaces and line breaks.
  const char* find;     // first occurrence replaced
  const char* replace;
  // Starts with the key path; the test puts the "--params bad.json: " prefix before it.
  const char* message;  // expected in standard error
};

const BadFile kBadFiles[] = {
    {"missing_key", "  \"thermal_mass_floor_JK\": 2.220446049250313e-16,\n", "",
     "thermal_mass_floor_JK: required key missing"},
    {"missing_version", "\"format_version\": 1,", "", "format_version: required key missing"},
    {"other_version", "\"format_version\": 1", "\"format_version\": 2",
     "format_version: must be 1, found 2"},
    {"unknown_key", "\"discharge_V\"", "\"dischrage_V\"", "ocv.dischrage_V: unknown key"},
    {"key_twice", "\"heat_lag_time_constant_s\": 1,", "\"heat_lag_time_constant_s\": 1, \"ocv\": {},",
     "ocv: given twice"},
    {"unknown_group", "\"format_version\": 1,", "\"format_version\": 1, \"colour\": \"blue\",",
     "colour: unknown key"},
    {"wrong_type", "\"temperature_C\": [-30, -20, -10, 0, 10, 20, 30, 45]",
     "\"temperature_C\": \"cold\"", "ocv.temperature_C: expected a list of numbers, found string"},
    {"not_increasing", "[-30, -20, -10, 0, 10, 20, 30, 45]", "[-30, -20, -25, 0, 10, 20, 30, 45]",
     "ocv.temperature_C[2]: breakpoints must be strictly increasing, found -25 after -20"},
    {"one_breakpoint", "\"soc\": [0.25, 0.28]", "\"soc\": [0.25]",
     "power_factor_soc_discharge.soc: needs 2 to 128 breakpoints, has 1"},
    {"shape_mismatch", "1.0233, 0.1139]", "1.0233]",
     "power_factor_temperature.discharge: expected shape [10] "
     "(power_factor_temperature.temperature_C), found [9]"},
    {"ragged_rows", "[2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5],\n      [3.061,",
     "[2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5],\n      [",
     "ocv.discharge_V[1]: has 7 values, the lists before it at this depth have 8"},
    {"resistance_not_positive", "[0.00037428571428571426,", "[-0.00037428571428571426,",
     "impedance.rs_discharge_ohm[0][0][0]: must be finite and > 0, found -0.00037428571428571426"},
    {"capacitance_zero", "[2109.38,", "[0,",
     "impedance.c_long_charge_F[0][0][0]: must be finite and > 0, found 0"},
    {"efficiency_above_one", "[0.99,", "[1.5,",
     "charge_efficiency.efficiency[0][0]: must be in (0, 1], found 1.5"},
    {"charge_limit_negative", "15840.000000000002", "-1",
     "charge_limit_As: must be finite and > 0, found -1"},
    {"charge_limit_word", "15840.000000000002", "\"follow\"",
     "charge_limit_As: expected a number or \"follows_capacity\", found \"follow\""},
    {"heat_lag_zero", "\"heat_lag_time_constant_s\": 1", "\"heat_lag_time_constant_s\": 0",
     "heat_lag_time_constant_s: must be finite and > 0, found 0"},
    {"number_overflow", "[-30, -20,", "[-30, -1e999,",
     "ocv.temperature_C[1]: -1e999 is beyond the range of a double (line 9, column 28)"},
    {"not_json", "\"ocv\": {", "\"ocv\" {", "not valid JSON: parse error at line 8, column 9"},
};

class HostRefusesParams : public testing::TestWithParam<BadFile> {};

TEST_P(HostRefusesParams, WithStatus2AndTheKeyPath) {
  const BadFile& c = GetParam();
  ScopedTempDir dir;
  std::string text = ReadFile(Example("builtin.json"));
  const size_t at = text.find(c.find);
  // An edit that finds nothing must stop the test here: replace() would throw for npos, and an
  // unedited file would be a valid one.
  ASSERT_NE(at, std::string::npos) << c.find;
  text.replace(at, std::string(c.find).size(), c.replace);
  WriteFile(dir.path() / "bad.json", text);
  const HostResult r =
      RunHost({"--params", "bad.json", "--duration", "0.01", "--out", "out", "--quiet"}, dir.path());
  EXPECT_EQ(r.exitCode, 2) << r.err;
  // Only part of standard error is matched, so the host may print more around the message.
  EXPECT_NE(r.err.find("--params bad.json: " + std::string(c.message)), std::string::npos)
      << r.err;
  // The parameters are checked before the output folder is created, so a refused run leaves no
  // results behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

INSTANTIATE_TEST_SUITE_P(Rules, HostRefusesParams, testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// 200 KB of brackets: refused at the depth limit, before the value is built.
TEST(HostParams, RefusesDeepNestingWithoutCrashing) {
  ScopedTempDir dir;
  // The prefix {"ocv": and its space take 8 columns, so the first bracket is at column 9. The
  // outer object is level 1 and the first 31 brackets reach level 32; the next one, at column 8 +
  // 32 = 40, is the first beyond the limit.
  WriteFile(dir.path() / "deep.json", "{\"ocv\": " + std::string(100000, '[') +
                                          "{\"key\": 1}" + std::string(100000, ']') + "}");
  const HostResult r = RunHost({"--params", "deep.json", "--out", "out", "--quiet"}, dir.path());
  EXPECT_EQ(r.exitCode, 2) << r.err;
  // The start and the end of the key path are matched separately, which leaves the number of [0]
  // steps between them open.
  EXPECT_NE(r.err.find("--params deep.json: ocv[0]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[0]: nested deeper than 32 levels (line 1, column 40)"),
            std::string::npos)
      << r.err;
}

TEST(HostParams, RefusesAMissingFileAndALoadedLibrary) {
  ScopedTempDir dir;
  HostResult r = RunHost({"--params", "none.json", "--out", "out"}, dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--params none.json: cannot be read"), std::string::npos) << r.err;
  // The example is a valid set, so the refusal comes from combining --params with --lib, and the
  // message has to say which option to drop.
  r = RunHost({"--params", Example("builtin.json"), "--lib", "x.so"}, dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("drop --lib"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kivra::internal::test
