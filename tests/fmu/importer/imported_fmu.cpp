/*
 * Drives an unpacked FMU of either FMI version behind one interface. Load picks the binary for the
 * platform and wraps it in a Library, which resolves the version's functions into a table and
 * creates instances that share it. Each instance translates the common calls into those of its
 * version and returns the FMU's status as an int. Messages from the FMU arrive through a logger
 * callback in the instance's own log. The instances also share ownership of the loaded binary, so
 * they may outlive the FmuLibrary that made them.
 */
#include "imported_fmu.h"

#include <cstdarg>
#include <cstdio>

#include "dynamic_library.h"
#include "fmu/fmi2_declarations.h"
#include "fmu/fmi3_declarations.h"

namespace kivra::internal::fmu_test {

// Takes the lock because messages may come from another thread than the one reading them. Null
// texts become empty, since a std::string cannot be built from a null pointer.
void MessageLog::Add(int status, const char* category, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Take does not clear this, so AnyWarning still reports a warning whose message has been taken.
  if (status == kWarning) warned_ = true;
  messages_.push_back({status, category != nullptr ? category : "", text != nullptr ? text : ""});
}

// Swapping under the lock hands over each message once and leaves the log empty.
std::vector<LoggedMessage> MessageLog::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LoggedMessage> out;
  out.swap(messages_);
  return out;
}

bool MessageLog::AnyWarning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return warned_;
}

// The two FMI versions name their platform folders differently, and every version other than 2
// gets the FMI 3 name.
std::string PlatformFolder(int fmi_version) {
#if defined(_WIN32)
  return fmi_version == 2 ? "win64" : "x86_64-windows";
#else
  return fmi_version == 2 ? "linux64" : "x86_64-linux";
#endif
}

namespace {

#if defined(_WIN32)
constexpr const char* kExtension = ".dll";
#else
constexpr const char* kExtension = ".so";
#endif

// The function list expands to one pointer per function: fmi2DoStep becomes "fmi2DoStepTYPE*
// fmi2DoStep = nullptr;". The same list drives Resolve, so a function added to it is both stored
// and looked up.
struct Fmi2Api {
#define FIELD(ret, name, params) name##TYPE* name = nullptr;
  FMI2_FUNCTIONS(FIELD)
#undef FIELD
};

struct Fmi3Api {
#define FIELD(ret, name, params) name##TYPE* name = nullptr;
  FMI3_FUNCTIONS(FIELD)
#undef FIELD
};

// Declared without a body, so a new table type needs its own specialization, or the program does
// not link.
template <typename Api>
void Resolve(const host::DynamicLibrary& library, Api& api, std::vector<std::string>& missing);

template <>
void Resolve(const host::DynamicLibrary& library, Fmi2Api& api,
             std::vector<std::string>& missing) {
// #name turns the list entry into the symbol to look up. A missing symbol is noted and the loop of
// lookups goes on, so that a test can name all of them; its pointer stays null and must not be
// called.
#define RESOLVE(ret, name, params)                                            \
  api.name = reinterpret_cast<name##TYPE*>(library.Symbol(#name));            \
  if (api.name == nullptr) missing.push_back(#name);
  FMI2_FUNCTIONS(RESOLVE)
#undef RESOLVE
}

template <>
void Resolve(const host::DynamicLibrary& library, Fmi3Api& api,
             std::vector<std::string>& missing) {
// A separate copy of the macro is needed because the function list is itself a macro and cannot be
// passed as a template argument.
#define RESOLVE(ret, name, params)                                            \
  api.name = reinterpret_cast<name##TYPE*>(library.Symbol(#name));            \
  if (api.name == nullptr) missing.push_back(#name);
  FMI3_FUNCTIONS(RESOLVE)
#undef RESOLVE
}

// ---- FMI 2.0 ----

void Fmi2Logger(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String category,
                fmi2String message, ...) {
  char text[4096];
  va_list args;
  va_start(args, message);
  // FMI 2 loggers receive a printf format with arguments. The text is formatted here, and anything
  // beyond 4095 characters is cut off.
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  // env is the log pointer that the Fmi2Instance constructor put into callbacks_.
  static_cast<MessageLog*>(env)->Add(static_cast<int>(status), category, text);
}

// The destructor body runs before the members go, so the FMU is freed while keep_ still holds the
// binary loaded. The log lives in the base class and is destroyed later still, so messages sent
// during the freeing have a place to go.
class Fmi2Instance final : public FmuInstance {
 public:
  Fmi2Instance(std::shared_ptr<const Fmi2Api> api, std::shared_ptr<void> keep)
      : api_(std::move(api)), keep_(std::move(keep)) {
    // The null entries are the memory functions and the step-finished callback; the last entry is
    // the environment handed back to the logger.
    callbacks_ = {&Fmi2Logger, nullptr, nullptr, nullptr, log_.get()};
  }
  ~Fmi2Instance() override {
    if (c_ != nullptr) api_->fmi2FreeInstance(c_);
  }
  bool Create(const std::string& name, const std::string& token,
              const std::filesystem::path& resources) {
    // A file URI: file:///dir on Linux, file:///C:/dir on Windows.
    std::string uri = "file://";
    // generic_string gives forward slashes on Windows too, as a URI needs.
    const std::string path = resources.generic_string();
    if (path.empty() || path[0] != '/') uri += '/';
    uri += path;
    // Returns null on a refusal, and the reason is then in the log.
    c_ = api_->fmi2Instantiate(name.c_str(), fmi2CoSimulation, token.c_str(), uri.c_str(),
                               &callbacks_, fmi2False, fmi2False);
    return c_ != nullptr;
  }

  // FMI 2 takes the start time in a separate call that must come before initialization mode. If
  // that call fails, its status is returned and the mode is not entered.
  int EnterInitialization(double start) override {
    const int s = api_->fmi2SetupExperiment(c_, fmi2False, 0.0, start, fmi2False, 0.0);
    return s != kOk ? s : api_->fmi2EnterInitializationMode(c_);
  }
  // Leaves out the setup call, so the FMU gets no start time from the importer.
  int EnterInitializationOnly() override { return api_->fmi2EnterInitializationMode(c_); }
  int ExitInitialization() override { return api_->fmi2ExitInitializationMode(c_); }
  int DoStep(double t, double h) override { return api_->fmi2DoStep(c_, t, h, fmi2True); }
  int Terminate() override { return api_->fmi2Terminate(c_); }
  int Reset() override { return api_->fmi2Reset(c_); }
  // Only one count is passed, so values must hold at least as many entries as refs.
  int SetReal(const std::vector<uint32_t>& refs, const std::vector<double>& values) override {
    return api_->fmi2SetReal(c_, refs.data(), refs.size(), values.data());
  }
  int GetReal(const std::vector<uint32_t>& refs, std::vector<double>& values) override {
    // Sizes the buffer the FMU writes into. Old values are overwritten with zeros, so a failed
    // call does not leave earlier results looking like new ones.
    values.assign(refs.size(), 0.0);
    return api_->fmi2GetReal(c_, refs.data(), refs.size(), values.data());
  }
  int SetInteger(const std::vector<uint32_t>& refs, const std::vector<int32_t>& values) override {
    return api_->fmi2SetInteger(c_, refs.data(), refs.size(), values.data());
  }
  int GetInteger(const std::vector<uint32_t>& refs, std::vector<int32_t>& values) override {
    values.assign(refs.size(), 0);
    return api_->fmi2GetInteger(c_, refs.data(), refs.size(), values.data());
  }
  int SetString(uint32_t ref, const char* value) override {
    return api_->fmi2SetString(c_, &ref, 1, &value);
  }
  int GetString(uint32_t ref, std::string& value) override {
    fmi2String text = nullptr;
    const int s = api_->fmi2GetString(c_, &ref, 1, &text);
    // Copied at once, because the FMU owns the text and may reuse its memory at the next call. On
    // an error value stays as the caller had it.
    if (s == kOk && text != nullptr) value = text;
    return s;
  }
  int GetState(void** state) override { return api_->fmi2GetFMUstate(c_, state); }
  int SetState(void* state) override { return api_->fmi2SetFMUstate(c_, state); }
  int FreeState(void** state) override { return api_->fmi2FreeFMUstate(c_, state); }
  int Serialize(void* state, std::vector<unsigned char>& bytes) override {
    size_t size = 0;
    // The size is asked for first so that the buffer fits the state; if that fails, bytes is left
    // alone.
    int s = api_->fmi2SerializedFMUstateSize(c_, state, &size);
    if (s != kOk) return s;
    bytes.assign(size, 0);
    return api_->fmi2SerializeFMUstate(c_, state, reinterpret_cast<fmi2Byte*>(bytes.data()),
                                       size);
  }
  int Deserialize(const std::vector<unsigned char>& bytes, void** state) override {
    return api_->fmi2DeSerializeFMUstate(c_, reinterpret_cast<const fmi2Byte*>(bytes.data()),
                                         bytes.size(), state);
  }
  double LastSuccessfulTime() override {
    // Stays -1.0 when the FMU does not fill it in, which no run starting at 0 can report.
    double t = -1.0;
    api_->fmi2GetRealStatus(c_, fmi2LastSuccessfulTime, &t);
    return t;
  }

 private:
  std::shared_ptr<const Fmi2Api> api_;
  std::shared_ptr<void> keep_;
  // A member and not a local, because the FMU is given its address and may use it for as long as
  // the instance lives.
  fmi2CallbackFunctions callbacks_;
  fmi2Component c_ = nullptr;
};

// ---- FMI 3.0 ----

void Fmi3Logger(fmi3InstanceEnvironment env, fmi3Status status, fmi3String category,
                fmi3String message) {
  // FMI 3 delivers the finished text, so a percent sign in it needs no treatment.
  static_cast<MessageLog*>(env)->Add(static_cast<int>(status), category, message);
}

class Fmi3Instance final : public FmuInstance {
 public:
  Fmi3Instance(std::shared_ptr<const Fmi3Api> api, std::shared_ptr<void> keep)
      : api_(std::move(api)), keep_(std::move(keep)) {}
  ~Fmi3Instance() override {
    if (i_ != nullptr) api_->fmi3FreeInstance(i_);
  }
  bool Create(const std::string& name, const std::string& token,
              const std::filesystem::path& resources) {
    // FMI 3 expects a plain path that ends in a separator, where FMI 2 expects a URI.
    const std::string path = resources.string() + "/";
    // Event mode and early return are both declined here, which is why DoStep treats their flags
    // as unexpected.
    i_ = api_->fmi3InstantiateCoSimulation(name.c_str(), token.c_str(), path.c_str(), fmi3False,
                                           fmi3False, fmi3False, fmi3False, nullptr, 0, log_.get(),
                                           &Fmi3Logger, nullptr);
    return i_ != nullptr;
  }

  int EnterInitialization(double start) override {
    return api_->fmi3EnterInitializationMode(i_, fmi3False, 0.0, start, fmi3False, 0.0);
  }
  // FMI 3 has no separate setup call to leave out, so this is an ordinary entry at time 0.
  int EnterInitializationOnly() override { return EnterInitialization(0.0); }
  int ExitInitialization() override { return api_->fmi3ExitInitializationMode(i_); }
  int DoStep(double t, double h) override {
    // Set to true beforehand so that an FMU which forgets to write a flag is noticed as well: the
    // step then returns kWarning instead of kOk.
    fmi3Boolean event = true, stop = true, early = true;
    const int s = api_->fmi3DoStep(i_, t, h, fmi3True, &event, &stop, &early, &last_time_);
    if (s == kOk && (event || stop || early)) return kWarning;  // flags this FMU never raises
    return s;
  }
  int Terminate() override { return api_->fmi3Terminate(i_); }
  int Reset() override { return api_->fmi3Reset(i_); }
  int SetReal(const std::vector<uint32_t>& refs, const std::vector<double>& values) override {
    // FMI 3 takes the number of values as well as the number of references; for these scalar
    // variables the two should be equal.
    return api_->fmi3SetFloat64(i_, refs.data(), refs.size(), values.data(), values.size());
  }
  int GetReal(const std::vector<uint32_t>& refs, std::vector<double>& values) override {
    values.assign(refs.size(), 0.0);
    return api_->fmi3GetFloat64(i_, refs.data(), refs.size(), values.data(), values.size());
  }
  int SetInteger(const std::vector<uint32_t>& refs, const std::vector<int32_t>& values) override {
    return api_->fmi3SetInt32(i_, refs.data(), refs.size(), values.data(), values.size());
  }
  int GetInteger(const std::vector<uint32_t>& refs, std::vector<int32_t>& values) override {
    values.assign(refs.size(), 0);
    return api_->fmi3GetInt32(i_, refs.data(), refs.size(), values.data(), values.size());
  }
  int SetString(uint32_t ref, const char* value) override {
    return api_->fmi3SetString(i_, &ref, 1, &value, 1);
  }
  int GetString(uint32_t ref, std::string& value) override {
    fmi3String text = nullptr;
    const int s = api_->fmi3GetString(i_, &ref, 1, &text, 1);
    if (s == kOk && text != nullptr) value = text;
    return s;
  }
  int GetState(void** state) override { return api_->fmi3GetFMUState(i_, state); }
  int SetState(void* state) override { return api_->fmi3SetFMUState(i_, state); }
  int FreeState(void** state) override { return api_->fmi3FreeFMUState(i_, state); }
  int Serialize(void* state, std::vector<unsigned char>& bytes) override {
    size_t size = 0;
    int s = api_->fmi3SerializedFMUStateSize(i_, state, &size);
    if (s != kOk) return s;
    bytes.assign(size, 0);
    return api_->fmi3SerializeFMUState(i_, state, bytes.data(), size);
  }
  int Deserialize(const std::vector<unsigned char>& bytes, void** state) override {
    return api_->fmi3DeserializeFMUState(i_, bytes.data(), bytes.size(), state);
  }
  // Answered from what the last fmi3DoStep wrote, without a call into the FMU; -1.0 until a step
  // has written it.
  double LastSuccessfulTime() override { return last_time_; }

 private:
  std::shared_ptr<const Fmi3Api> api_;
  std::shared_ptr<void> keep_;
  fmi3Instance i_ = nullptr;
  double last_time_ = -1.0;
};

// Joins a function table with the instance class that uses it. Api must have a Resolve
// specialization, and Instance must offer the constructor and Create used below.
template <typename Api, typename Instance>
class Library final : public FmuLibrary {
 public:
  Library(int version, std::shared_ptr<host::DynamicLibrary> library,
          std::filesystem::path resources)
      : library_(std::move(library)), resources_(std::move(resources)) {
    fmi_version_ = version;
    // Filled while still writable, then kept as a pointer to const, since all instances share the
    // one table.
    auto api = std::make_shared<Api>();
    Resolve(*library_, *api, missing_);
    api_ = api;
  }
  std::unique_ptr<FmuInstance> Instantiate(const std::string& name, const std::string& token,
                                           std::vector<LoggedMessage>* refused) override {
    auto instance = std::make_unique<Instance>(api_, library_);
    if (!instance->Create(name, token, resources_)) {
      // The log is destroyed with the refused instance, so its messages are moved out before
      // returning.
      if (refused != nullptr) *refused = instance->log().Take();
      return nullptr;
    }
    return instance;
  }

 private:
  std::shared_ptr<host::DynamicLibrary> library_;
  std::filesystem::path resources_;
  std::shared_ptr<const Api> api_;
};

}  // namespace

std::shared_ptr<FmuLibrary> FmuLibrary::Load(int fmi_version, const std::filesystem::path& unpacked,
                                             const std::string& model_identifier,
                                             std::string& error) {
  // For version 2 and the identifier "m" on Linux this is binaries/linux64/m.so below the unpacked
  // directory.
  const std::filesystem::path binary =
      unpacked / "binaries" / PlatformFolder(fmi_version) / (model_identifier + kExtension);
  auto library = std::make_shared<host::DynamicLibrary>();
  // Only a binary that cannot be opened fails the load; absent functions are left for missing() to
  // report.
  if (!library->Open(binary)) {
    error = "cannot load " + binary.string() + ": " + library->error();
    return nullptr;
  }
  const std::filesystem::path resources = unpacked / "resources";
  if (fmi_version == 2) {
    return std::make_shared<Library<Fmi2Api, Fmi2Instance>>(2, library, resources);
  }
  return std::make_shared<Library<Fmi3Api, Fmi3Instance>>(3, library, resources);
}

}  // namespace kivra::internal::fmu_test
