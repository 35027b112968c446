#pragma once
// A backend without windows: requests come as lines on standard input,
// replies and events leave as lines on the protocol descriptor, and the
// event loop is the thread that runs run().
#include <memory>

#include "kerbelle/shell/backend.hpp"

namespace kerbelle::headless {

// `protocol_fd` receives the reply and event lines; requests are read from
// standard input until its end, which exits the shell with 0.
std::unique_ptr<shell::Backend> make_bridge_backend(int protocol_fd);

}  // namespace kerbelle::headless
