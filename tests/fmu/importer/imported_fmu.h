// An FMU binary loaded the way an importer loads it (by path, every function
// of its FMI version resolved by name), and one instance of it behind a
// version-neutral interface so that each scenario is written once for FMI
// 2.0 and 3.0. Statuses use the numbering both versions share
// (0 OK, 1 Warning, 2 Discard, 3 Error, 4 Fatal).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivra::internal::fmu_test {

inline constexpr int kOk = 0;
inline constexpr int kWarning = 1;
inline constexpr int kError = 3;

struct LoggedMessage {
  int status;
  std::string category;
  std::string text;
};

// What the FMU sent to the logger of one instance.
class MessageLog {
 public:
  void Add(int status, const char* category, const char* text);
  std::vector<LoggedMessage> Take();
  bool AnyWarning() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedMessage> messages_;
  bool warned_ = false;
};

class FmuLibrary;

class FmuInstance {
 public:
  virtual ~FmuInstance() = default;
  // Instantiate, SetupExperiment (2.0) and EnterInitializationMode in one.
  virtual int EnterInitialization(double start_time) = 0;
  virtual int EnterInitializationOnly() = 0;  // without SetupExperiment (2.0)
  virtual int ExitInitialization() = 0;
  virtual int DoStep(double t, double h) = 0;
  virtual int Terminate() = 0;
  virtual int Reset() = 0;
  virtual int SetReal(const std::vector<uint32_t>& refs, const std::vector<double>& values) = 0;
  virtual int GetReal(const std::vector<uint32_t>& refs, std::vector<double>& values) = 0;
  // Integer (2.0) or Int32 (3.0).
  virtual int SetInteger(const std::vector<uint32_t>& refs, const std::vector<int32_t>& values) = 0;
  virtual int GetInteger(const std::vector<uint32_t>& refs, std::vector<int32_t>& values) = 0;
  virtual int SetString(uint32_t ref, const char* value) = 0;
  virtual int GetString(uint32_t ref, std::string& value) = 0;
  virtual int GetState(void** state) = 0;
  virtual int SetState(void* state) = 0;
  virtual int FreeState(void** state) = 0;
  virtual int Serialize(void* state, std::vector<unsigned char>& bytes) = 0;
  virtual int Deserialize(const std::vector<unsigned char>& bytes, void** state) = 0;
  // FMI 3.0: the lastSuccessfulTime of the last DoStep; 2.0: GetRealStatus.
  virtual double LastSuccessfulTime() = 0;

  MessageLog& log() { return *log_; }
  // Outlives the instance, for checks after it is freed.
  std::shared_ptr<MessageLog> shared_log() const { return log_; }

 protected:
  std::shared_ptr<MessageLog> log_ = std::make_shared<MessageLog>();
};

class FmuLibrary {
 public:
  // Loads binaries/<platform>/<modelIdentifier>.<ext> under an unpacked FMU.
  // Its instances get unpacked/resources as their resources folder.
  static std::shared_ptr<FmuLibrary> Load(int fmi_version, const std::filesystem::path& unpacked,
                                          const std::string& model_identifier,
                                          std::string& error);
  virtual ~FmuLibrary() = default;

  int fmi_version() const { return fmi_version_; }
  // Functions of the version that the binary does not export.
  const std::vector<std::string>& missing() const { return missing_; }
  // nullptr when instantiation returned NULL; refused (may be null) then
  // receives what was logged.
  virtual std::unique_ptr<FmuInstance> Instantiate(
      const std::string& name, const std::string& token,
      std::vector<LoggedMessage>* refused = nullptr) = 0;

 protected:
  int fmi_version_ = 0;
  std::vector<std::string> missing_;
};

// Platform folder names of the FMI versions on this build's platform.
std::string PlatformFolder(int fmi_version);

}  // namespace kivra::internal::fmu_test
