// The parameter-set entry points of the C API: handles, statuses, messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "example_sets.h"
#include "kivra/kivra_params.h"
#include "params/parameter_file.h"
#include "api/api_params.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

TEST(ParamsApi, BuiltInHandleIsTheCompiledInSet) {
  kivra_params* set = nullptr;
  ASSERT_EQ(kivra_params_builtin(&set), KIVRA_OK);
  EXPECT_STREQ(kivra_params_name(set), "built-in cell");
  // Addresses are compared, so a handle holding an equal copy of the values would not pass. A null
  // handle stands for the built-in set as well.
  EXPECT_EQ(&params::ParamsOf(set), &BuiltInBatteryParameters());
  EXPECT_EQ(&params::ParamsOf(nullptr), &BuiltInBatteryParameters());
  kivra_params* copy = nullptr;
  ASSERT_EQ(kivra_params_copy(set, &copy), KIVRA_OK);
  // The original goes first, so the copy has to stay valid without it.
  kivra_params_free(set);
  EXPECT_EQ(&params::ParamsOf(copy), &BuiltInBatteryParameters());
  kivra_params_free(copy);
  // Freeing a null handle is allowed and does nothing.
  kivra_params_free(nullptr);
  EXPECT_EQ(kivra_params_builtin(nullptr), KIVRA_ERROR_ARGUMENT);
  // The pointer still holds the freed handle's address here. The failed call has to reset it to
  // null, which the next line checks.
  EXPECT_EQ(kivra_params_copy(nullptr, &copy), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(copy, nullptr);
}

TEST(ParamsApi, LoadStatusesAndMessages) {
  struct Case {
    const char* name;
    // Gives the text loader and the file loader one signature, so a single loop can run both.
    kivra_status (*load)(kivra_params**, char*, size_t);
    kivra_status status;
    // Looked for anywhere in the message, because the JSON parser's own wording follows the fixed
    // part.
    const char* message;
  };
  const Case cases[] = {
      {"invalid_set",
       [](kivra_params** p, char* m, size_t n) {
         return kivra_params_load_json("{\"format_version\": 1, \"ocv\": 3}", p, m, n);
       },
       KIVRA_ERROR_PARAMS, "ocv: expected an object, found number"},
      {"not_json",
       [](kivra_params** p, char* m, size_t n) { return kivra_params_load_json("{", p, m, n); },
       KIVRA_ERROR_PARAMS, "not valid JSON: "},
      {"missing_file",
       [](kivra_params** p, char* m, size_t n) {
         return kivra_params_load_file("/nonexistent/set.json", p, m, n);
       },
       KIVRA_ERROR_IO, "/nonexistent/set.json: cannot be read: No such file or directory"},
      {"null_text",
       [](kivra_params** p, char* m, size_t n) { return kivra_params_load_json(nullptr, p, m, n); },
       KIVRA_ERROR_ARGUMENT, "text is NULL"},
  };
  for (const Case& c : cases) {
    // The variable's own address serves as a non-null start value that needs no allocation. A
    // loader that left the output alone on failure would be caught by the null check.
    kivra_params* set = reinterpret_cast<kivra_params*>(&set);  // must be cleared
    char message[200];
    EXPECT_EQ(c.load(&set, message, sizeof message), c.status) << c.name;
    EXPECT_EQ(set, nullptr) << c.name;
    EXPECT_NE(std::string(message).find(c.message), std::string::npos) << c.name << ": " << message;
    // A short buffer gets the start of the message, terminated.
    char small[6];
    // The filler makes a missing terminator visible. Six bytes have room for five characters and
    // the zero, so the length must come out as exactly 5; every message here is longer than that.
    std::memset(small, 'x', sizeof small);
    c.load(&set, small, sizeof small);
    EXPECT_EQ(std::strlen(small), 5u) << c.name;
    // A caller that wants no message passes a null buffer of size 0. Nothing is compared; the call
    // just has to return.
    c.load(&set, nullptr, 0);
  }
}

TEST(ParamsApi, TextAndFileCarryTheSameSet) {
  kivra_params* set = nullptr;
  ASSERT_EQ(kivra_params_load_file(test::ExamplePath("example-20Ah-cell.json").c_str(), &set,
                                   nullptr, 0),
            KIVRA_OK);
  size_t length = 0;
  // Asking with no buffer is reported as an argument error but still delivers the length, which
  // sizes the buffer for the second call.
  EXPECT_EQ(kivra_params_to_json(set, nullptr, 0, &length), KIVRA_ERROR_ARGUMENT);
  // The length leaves out the terminating zero, hence the extra byte.
  std::vector<char> text(length + 1);
  ASSERT_EQ(kivra_params_to_json(set, text.data(), text.size(), &length), KIVRA_OK);
  EXPECT_EQ(std::strlen(text.data()), length);

  test::ScopedTempDir dir;
  char message[200];
  ASSERT_EQ(kivra_params_write_file(set, "again.json", message, sizeof message), KIVRA_OK)
      << message;
  kivra_params* again = nullptr;
  ASSERT_EQ(kivra_params_load_json(text.data(), &again, message, sizeof message), KIVRA_OK)
      << message;
  // Reaches into the handle for the C++ set and writes it out again, so equal text shows that
  // nothing was lost on the way through JSON.
  EXPECT_EQ(params::ParameterJson(again->set), std::string(text.data()));
  EXPECT_EQ(params::ReadParameterFile("again.json").set.has_value(), true);
  // The parent directory is missing, which is an input/output error, while a null set is an
  // argument error.
  EXPECT_EQ(kivra_params_write_file(set, "missing/x.json", message, sizeof message),
            KIVRA_ERROR_IO);
  EXPECT_EQ(kivra_params_write_file(nullptr, "x.json", message, sizeof message),
            KIVRA_ERROR_ARGUMENT);
  kivra_params_free(again);
  kivra_params_free(set);
}

}  // namespace
}  // namespace kivra::internal
