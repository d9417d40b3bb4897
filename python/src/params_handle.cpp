/*
 * Turns C parameter-set handles into shared C++ objects and C status codes into exceptions. The
 * three factories take a new handle from the C API and pass it to a ParamsHandle, which then frees
 * it. Text and file output read the same handle without changing it.
 */
#include "params_handle.h"

#include <array>

#include "api_error.h"

namespace kivra::internal::python {

namespace {
constexpr std::size_t kMessageSize = 4096;
}

std::shared_ptr<ParamsHandle> ParamsHandle::Builtin() {
  kivra_params* p = nullptr;
  const kivra_status status = kivra_params_builtin(&p);
  if (status != KIVRA_OK) ThrowStatus(status, "cannot make the built-in parameter set");
  return std::make_shared<ParamsHandle>(p);
}

std::shared_ptr<ParamsHandle> ParamsHandle::LoadFile(const std::string& path) {
  kivra_params* p = nullptr;
  std::array<char, kMessageSize> message{};
  const kivra_status status =
      kivra_params_load_file(path.c_str(), &p, message.data(), message.size());
  // The C call reports its reason through the zero-filled buffer, which is read only on failure.
  if (status != KIVRA_OK) ThrowStatus(status, message.data());
  return std::make_shared<ParamsHandle>(p);
}

std::shared_ptr<ParamsHandle> ParamsHandle::LoadJson(const std::string& text) {
  kivra_params* p = nullptr;
  std::array<char, kMessageSize> message{};
  const kivra_status status =
      kivra_params_load_json(text.c_str(), &p, message.data(), message.size());
  if (status != KIVRA_OK) ThrowStatus(status, message.data());
  return std::make_shared<ParamsHandle>(p);
}

std::string ParamsHandle::ToJson() const {
  std::size_t length = 0;
  // The first call has no buffer and just measures the text.
  kivra_params_to_json(params_, nullptr, 0, &length);
  // One byte more than the length leaves room for the closing NUL; the resize below drops it
  // again.
  std::string text(length + 1, '\0');
  const kivra_status status = kivra_params_to_json(params_, text.data(), text.size(), &length);
  if (status != KIVRA_OK) ThrowStatus(status, "cannot write the parameter set as JSON");
  text.resize(length);
  return text;
}

void ParamsHandle::WriteFile(const std::string& path) const {
  std::array<char, kMessageSize> message{};
  const kivra_status status =
      kivra_params_write_file(params_, path.c_str(), message.data(), message.size());
  if (status != KIVRA_OK) ThrowStatus(status, message.data());
}

}  // namespace kivra::internal::python
