// kivra-host --protocol: a test protocol run on one instance of the engine
// the host carries, through the public C API.
#pragma once

#include "command_line.h"

namespace kivra::internal::host {

// Returns the exit status. A malformed protocol or cycle throws before
// anything runs (kivra::internal::protocol::SyntaxError, drive::InputError).
int RunProtocolHost(const HostOptions& options);

}  // namespace kivra::internal::host
