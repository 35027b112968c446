// kerbelle-bridge: the application's shell, plugins and router without a
// display, driven by JSON lines (see docs/architecture.md).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bridge_backend.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/startup.hpp"

int main(int argc, char** argv) {
  // The protocol keeps the original standard output; whatever else writes to
  // descriptor 1 (the log's standard-output target) lands on standard error.
  const int protocol_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("kerbelle-bridge: cannot set up its output");
    return kerbelle::app::startup_failure_code;
  }
  // The bridge serves no pages, so it needs no embedded front end.
  static const kerbelle::shell::AssetTable no_assets({}, {}, {});

  kerbelle::app::Startup startup;
  startup.make_backend = [protocol_fd] { return kerbelle::headless::make_bridge_backend(protocol_fd); };
  startup.make_context = [] { return kerbelle::app::build_app_context(no_assets); };
  startup.argv.assign(argv, argv + argc);
  return kerbelle::app::run_application(startup);
}
