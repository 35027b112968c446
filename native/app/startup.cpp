#include "kerbelle/app/startup.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "kerbelle/app/data_move.hpp"
#include "kerbelle/app/router.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/paths.hpp"
#include "kerbelle/shell/shell.hpp"
#include "kerbelle/shell/test_settings.hpp"

namespace kerbelle::app {

namespace {

struct ContextJob {
  const std::function<shell::AppContext()>* make_context;
  std::optional<shell::AppContext> context;
  std::string failure;
};

// The body of the context thread: the context, or what went wrong.
void* context_thread_main(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  // Named from inside: a name set by the starting thread could come after
  // the work is done. The system keeps at most 15 characters.
  pthread_setname_np(pthread_self(), "kerbelle-ctx");
  try {
    job->context.emplace((*job->make_context)());
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown exception";
  }
  return nullptr;
}

int fail(const std::string& message) {
  std::cerr << message << std::endl;
  return startup_failure_code;
}

}  // namespace

int run_application(const Startup& startup) {
  // Log lines go to standard output, which may be a pipe whose reader has
  // gone: that must not end the program.
  ::signal(SIGPIPE, SIG_IGN);

  // Registration order is part of the program: sql, process, fs, dialog,
  // shell, os, log; then the router as the one handler of program commands.
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  std::vector<std::unique_ptr<shell::Plugin>> builtins;
  try {
    plugins = plugins::make_registered_plugins();
    builtins = plugins::make_builtin_plugins();
  } catch (const std::exception& e) {
    return fail(std::string("error while running Kerbelle application: ") + e.what());
  }
  const shell::CommandHandler handler = route_command;

  // Built on a thread with a large stack, joined before anything else runs.
  ContextJob job{&startup.make_context, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, startup.context_stack_bytes);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::cerr << job.failure << '\n';
    return fail("the Kerbelle shell's generated application context panicked during creation");
  }

  try {
    shell::UserDirs dirs = shell::resolve_user_dirs(job.context->identifier);
    // Before any window can open the database: a move cut short is finished
    // or undone, so that config.json names the folder that holds the data.
    const std::optional<std::string> unsettled = settle_data_move(dirs.app_config);
    // End-to-end tests kill the program at a chosen step of a move.
    if (const char* at = shell::test_setting("KERBELLE_TEST_MOVE_KILL_AT"); at && *at) {
      set_move_step_observer([step = std::string(at)](std::string_view s) {
        if (s == step) ::raise(SIGKILL);
      });
    }
    shell::Shell app(std::move(*job.context), startup.make_backend(), std::move(plugins), std::move(builtins),
                     handler, std::move(dirs));
    app.set_argv(startup.argv);
    app.setup();
    if (unsettled) {
      const std::string notice = unsettled_move_notice(*unsettled);
      shell::log_error("kerbelle::data_move", notice);
      app.events().emit_when_listened("notify-error", notice);
    }
    return app.run();
  } catch (const std::exception& e) {
    return fail(std::string("error while running Kerbelle application: ") + e.what());
  }
}

}  // namespace kerbelle::app
