// The cost of one page call through the shell, and of one log record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "fake_backend.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/router.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/shell.hpp"

namespace {

using namespace kerbelle;
namespace fs = std::filesystem;

const shell::AssetTable& no_assets() {
  static const shell::AssetTable table({}, {}, {});
  return table;
}

const app::CommandSpec bench_table[] = {
    {"echo",
     [](shell::Shell&, const shell::IpcRequest& r) -> shell::Json {
       return shell::arg<std::string>(r, "text");
     },
     nullptr},
};

std::unique_ptr<shell::Shell> make_shell(shell::CommandHandler handler, shell::UserDirs dirs = {},
                                         std::vector<std::unique_ptr<shell::Plugin>> plugins = {}) {
  return std::make_unique<shell::Shell>(app::build_app_context(no_assets()),
                                        std::make_unique<testing::FakeBackend>(), std::move(plugins),
                                        plugins::make_builtin_plugins(), std::move(handler), std::move(dirs));
}

void dispatch_loop(benchmark::State& state, shell::Shell& s, const std::string& command,
                   const shell::Json& args) {
  int replies = 0;
  for (auto _ : state) {
    shell::IpcRequest req;
    req.command = command;
    req.body = args;
    req.reply = shell::ReplyChannel(command, [&](bool ok, shell::Json v) {
      replies += ok;
      benchmark::DoNotOptimize(v);
    });
    s.dispatch(std::move(req));
  }
  if (replies != static_cast<int>(state.iterations())) state.SkipWithError("a call failed");
}

// A program command: name lookup in the router's table, one string key, reply.
void BM_DispatchProgramCommand(benchmark::State& state) {
  auto s =
      make_shell([](shell::Shell& sh, shell::IpcRequest& r) { return app::route_with(bench_table, sh, r); });
  dispatch_loop(state, *s, "echo", {{"text", "bonjour"}});
}
BENCHMARK(BM_DispatchProgramCommand);

// A plugin command: access check among the 120 granted keys, then the built-in.
void BM_DispatchGrantedPluginCommand(benchmark::State& state) {
  auto s = make_shell(app::route_command);
  dispatch_loop(state, *s, "plugin:app|version", shell::Json::object());
}
BENCHMARK(BM_DispatchGrantedPluginCommand);

void BM_FormatRecord(benchmark::State& state) {
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(shell::format_record(now, "webview:f@app.js:1:2", shell::Level::Error,
                                                  "Impossible d'initialiser la configuration"));
  }
}
BENCHMARK(BM_FormatRecord);

// One record through the real log plugin: file, standard output (sent to
// /dev/null here) and the page emission task.
// Argument 1: a page listens for "log://log", so each record also starts its
// emission task (the front end never listens).
void BM_WriteLogRecord(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("kerbelle-bench-" + std::to_string(::getpid()));
  shell::UserDirs dirs;
  dirs.app_log = root / "logs";
  std::vector<std::unique_ptr<shell::Plugin>> registered;
  registered.push_back(plugins::make_log_plugin());
  auto s = make_shell(app::route_command, dirs, std::move(registered));
  s->setup();
  if (state.range(0) == 1) s->events().listen("main", "main", "log://log", {}, 1);
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  for (auto _ : state) shell::log_error("webview:f@app.js:1:2", "Impossible d'initialiser la configuration");
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(null);
  ::close(saved);
  s.reset();
  shell::install_log_sink(nullptr);
  fs::remove_all(root);
}
BENCHMARK(BM_WriteLogRecord)->Arg(0)->Arg(1);

}  // namespace
