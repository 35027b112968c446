#include "kerbelle/app/startup.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/app/data_move.hpp"
#include "kerbelle/app/private_folders.hpp"
#include "kerbelle/app/router.hpp"
#include "kerbelle/app/single_instance.hpp"
#include "kerbelle/app/start_failure.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/file_modes.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/paths.hpp"
#include "kerbelle/shell/shell.hpp"
#include "kerbelle/shell/start_again.hpp"
#include "kerbelle/shell/test_settings.hpp"

namespace kerbelle::app {

namespace {

struct ContextJob {
  const std::function<shell::AppContext()>* make_context;
  std::optional<shell::AppContext> context;
  std::exception_ptr failure;
};

// The body of the context thread: the context, or what went wrong.
void* context_thread_main(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  // Named from inside: a name set by the starting thread could come after
  // the work is done. The system keeps at most 15 characters.
  pthread_setname_np(pthread_self(), "kerbelle-ctx");
  try {
    job->context.emplace((*job->make_context)());
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

// Built on a thread with a large stack, joined before anything else runs.
shell::AppContext build_context(const Startup& startup, StartStep& step) {
  ContextJob job{&startup.make_context, std::nullopt, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, startup.context_stack_bytes);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (err != 0)
    throw std::system_error(err, std::generic_category(), "unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  step = StartStep::description;
  if (job.failure) std::rethrow_exception(job.failure);
  return std::move(*job.context);
}

std::vector<NamedPlace> named_places(const shell::UserDirs& dirs, const shell::AppContext& context) {
  return {{dirs.app_log, "le dossier du journal", true},
          {dirs.app_log / (context.product_name + ".log"), "le fichier du journal", false},
          {dirs.app_config, "le dossier de configuration", true}};
}

// The shell as the presentations posted to its loop find it: none once it is
// going, so that one the loop runs after its answer timed out (the failure
// box's loop may run it after the shell is gone) touches nothing.
struct PresentTarget {
  std::mutex mutex;
  shell::Shell* shell = nullptr;
};

// Asked by a later start, on the serving thread: the window is shown on the
// event-loop thread, unless this program is ending or does not answer.
PresentAnswer present_main_window(const std::shared_ptr<PresentTarget>& target,
                                  const std::string& startup_id) {
  auto outcome = std::make_shared<std::promise<PresentAnswer>>();
  std::future<PresentAnswer> answer = outcome->get_future();
  {
    std::lock_guard lock(target->mutex);
    if (!target->shell || target->shell->ending()) return PresentAnswer::ending;
    target->shell->backend().post_main([target, startup_id, outcome] {
      std::lock_guard lock(target->mutex);
      PresentAnswer a = PresentAnswer::ending;
      shell::Shell* app = target->shell;
      if (app && !app->ending()) {
        try {
          const auto labels = app->backend().window_labels();
          const std::string main =
              app->context().windows.empty() ? "main" : app->context().windows.front().label;
          if (!labels.empty()) {
            app->backend().present_window(
                std::find(labels.begin(), labels.end(), main) != labels.end() ? main : labels.front(),
                startup_id);
            a = PresentAnswer::shown;
          }
        } catch (const std::exception& e) {
          shell::log_error("kerbelle::instance", std::string("the window could not be shown: ") + e.what());
          a = PresentAnswer::none;
        }
      }
      outcome->set_value(a);
    });
  }
  if (answer.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return PresentAnswer::none;
  return answer.get();
}

// Standard error first: the box waits for the teacher, and a start without a
// display has nothing else.
int tell(const Startup& startup, const StartFailure& failure) {
  std::cerr << failure.text << '\n';
  if (!failure.technical.empty()) std::cerr << "Détail technique : " << failure.technical << '\n';
  std::cerr.flush();
  if (startup.tell_failure) startup.tell_failure(failure.text);
  return startup_failure_code;
}

}  // namespace

int run_application(const Startup& startup) {
  // Before anything is made: the teacher's data are her account's alone,
  // whatever umask the program was started with.
  shell::make_new_files_private();
  // Log lines go to standard output, which may be a pipe whose reader has
  // gone: that must not end the program.
  ::signal(SIGPIPE, SIG_IGN);

  StartStep step = StartStep::modules;
  std::vector<NamedPlace> places;
  int exit_code = 0;
  bool restart = false;
  try {
    // Registration order is part of the program: sql, process, fs, dialog,
    // shell, os, log; then the router as the one handler of program commands.
    std::vector<std::unique_ptr<shell::Plugin>> plugins = plugins::make_registered_plugins();
    std::vector<std::unique_ptr<shell::Plugin>> builtins = plugins::make_builtin_plugins();
    const shell::CommandHandler handler = route_command;

    step = StartStep::preparation;
    shell::AppContext context = build_context(startup, step);
    step = StartStep::folders;
    shell::UserDirs dirs = shell::resolve_user_dirs(context.identifier);
    places = named_places(dirs, context);
    // Folders an earlier version left open to every account.
    close_own_folders(dirs);
    // Before anything is written: a second program on the same folders would
    // overwrite what this one saves, and settle a move this one is making.
    std::unique_ptr<InstanceLock> instance;
    if (startup.single_instance) {
      // No private place for the lock is told as any folder that cannot be had: never run unguarded.
      InstanceClaim claim = claim_instance(dirs.app_config, startup.startup_id, startup.instance_patience);
      if (claim.shown_elsewhere) return 0;
      if (!claim.lock) return tell(startup, {claim.failure, {}});
      instance = std::move(claim.lock);
    }
    // Given up once the shell has closed the databases, before the instance
    // lock: a restart's new process, let in by that lock, finds its data free.
    struct ClaimsRelease {
      ~ClaimsRelease() { release_data_folder_claims(); }
    } claims_release;
    // Outlives the shell: until the lock is let go, a later start (one from
    // the menu while this one closes) is told that this one is ending, and
    // waits for the lock.
    std::unique_ptr<InstanceLock::Serving> serving;
    step = StartStep::window;
    shell::Shell app(std::move(context), startup.make_backend(), std::move(plugins), std::move(builtins),
                     handler, std::move(dirs));
    // However the loop ends, the shell is no longer asked once it is being destroyed.
    auto present_target = std::make_shared<PresentTarget>();
    present_target->shell = &app;
    struct StopPresenting {
      std::unique_ptr<InstanceLock::Serving>& serving;
      PresentTarget& target;
      ~StopPresenting() {
        if (serving) serving->answer_ending();
        std::lock_guard lock(target.mutex);
        target.shell = nullptr;
      }
    } stop_presenting{serving, *present_target};
    app.set_argv(startup.argv);
    // The set-ups that can fail on the disk (the log folder) come before
    // anything is written in the configuration folder: a start that fails
    // leaves it as it found it.
    step = StartStep::modules;
    app.setup_plugins();
    // Before any window can open the database: a move cut short is finished
    // or undone, so that config.json names the folder that holds the data.
    step = StartStep::folders;
    const std::optional<std::string> unsettled = settle_data_move(app.dirs().app_config);
    // End-to-end tests kill the program at a chosen step of a move.
    if (const char* at = shell::test_setting("KERBELLE_TEST_MOVE_KILL_AT"); at && *at) {
      set_move_step_observer([kill_at = std::string(at)](std::string_view s) {
        if (s == kill_at) ::raise(SIGKILL);
      });
    }
    step = StartStep::window;
    app.open_windows();
    if (unsettled) {
      const std::string notice = unsettled_move_notice(*unsettled);
      shell::log_error("kerbelle::data_move", notice);
      app.events().emit_when_listened("notify-error", notice);
    }
    if (instance) {
      serving = instance->serve(
          [present_target](const std::string& id) { return present_main_window(present_target, id); });
    }
    step = StartStep::running;
    exit_code = app.run();
    // End-to-end tests make the end as slow as a slow disk's last writes, or
    // stop it there; a restart's new process does not inherit that.
    if (const char* slow = shell::test_setting("KERBELLE_TEST_SLOW_END"); slow && *slow) {
      const std::string how = slow;
      ::unsetenv("KERBELLE_TEST_SLOW_END");
      if (how == "stop") {
        ::raise(SIGSTOP);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoll(how.c_str(), nullptr, 10)));
      }
    }
    restart = app.restart_asked();
  } catch (...) {
    return tell(startup, describe_start_failure(step, std::current_exception(), places));
  }
  // The shell and its windows are gone, the data closed.
  shell::log_info("kerbelle::app", restart ? std::string("closed; starting again")
                                           : "closed, ending with status " + std::to_string(exit_code));
  // Only once the shell, the data claims and the instance lock are gone: a
  // new process started sooner would meet this one still holding them, and
  // give up if this one ended late or was stopped. A kill between the loop's
  // end and here loses the restart, not the data: the databases were closed
  // before the loop ended.
  if (!restart) return exit_code;
  const std::string executable =
      startup.restart_executable.empty() ? shell::own_executable() : startup.restart_executable;
  if (const int err = shell::start_again(startup.argv, executable))
    return tell(startup, restart_failure(err, executable));
  return 0;
}

}  // namespace kerbelle::app
