// Adding 28 pupils to a classroom of 150 skills: every pupil's copy of the
// tree, one INSERT at a time and each waited for, through the SQL plugin's
// dispatch and, taking turns with it in the same run, straight through
// SQLite's C API.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

#include "../shell/plugins/sql/sql_plugin.hpp"
#include "../shell/plugins/sql/tools/copy_workload.hpp"
#include "fake_backend.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/shell.hpp"

namespace {

using namespace kerbelle;
namespace fs = std::filesystem;
namespace wl = sql_workload;

const shell::AssetTable& no_assets() {
  static const shell::AssetTable table({}, {}, {});
  return table;
}

shell::Json call(shell::Shell& s, const std::string& command, shell::Json args) {
  std::promise<std::pair<bool, shell::Json>> settled;
  auto reply = settled.get_future();
  shell::IpcRequest req;
  req.command = "plugin:sql|" + command;
  req.body = std::move(args);
  req.reply = shell::ReplyChannel(req.command, [&settled](bool ok, shell::Json v) {
    settled.set_value({ok, std::move(v)});
  });
  s.dispatch(std::move(req));
  auto [ok, value] = reply.get();
  if (!ok) throw std::runtime_error(value.dump());
  return value;
}

// Standard output to /dev/null while the log plugin writes there.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

struct BridgeRun {
  wl::Timing timing;
  std::size_t connections = 0;  // opened by the pool over the run
};

BridgeRun run_bridge(const fs::path& root, const wl::Workload& w, bool with_log) {
  shell::UserDirs dirs;
  dirs.app_config = root / "config";
  dirs.app_log = root / "logs";
  std::vector<std::unique_ptr<shell::Plugin>> registered;
  registered.push_back(plugins::make_sql_plugin());
  if (with_log) registered.push_back(plugins::make_log_plugin());
  shell::Shell s(app::build_app_context(no_assets()), std::make_unique<testing::FakeBackend>(),
                 std::move(registered), plugins::make_builtin_plugins(), nullptr, dirs);
  s.setup();
  const std::string db = "sqlite:" + (root / "bridge.sqlite").string();
  call(s, "load", {{"db", db}});
  const auto send = [&](const wl::Statement& st) {
    call(s, "execute", {{"db", db}, {"query", st.sql}, {"values", st.values}});
  };
  for (const auto& st : w.setup) send(st);
  BridgeRun run{wl::time_statements(w.copies, send)};
  if (const auto stats = dynamic_cast<plugins::SqlPlugin&>(*s.plugin("sql")).stats(db)) {
    run.connections = stats->opened;
  }
  shell::install_log_sink(nullptr);
  return run;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rounds of the bridge and SQLite's C API taking turns (which goes first
// alternating), each on fresh files; medians, spreads and the rounds' ratios.
void copy_pupils(benchmark::State& state, bool with_log) {
  const fs::path root = fs::temp_directory_path() / ("kerbelle-sql-bench-" + std::to_string(::getpid()));
  const auto w = wl::copy_workload(28, 150);
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<double> bridge_ms, direct_ms, bridge_cpu, direct_cpu, ratios;
    std::size_t statements = 0, connections = 0;
    for (int r = 0; r < rounds; ++r) {
      fs::remove_all(root);
      fs::create_directories(root);
      BridgeRun run;
      wl::Timing direct;
      const auto bridge_round = [&] {
        QuietStdout quiet;
        run = run_bridge(root, w, with_log);
      };
      const auto direct_round = [&] { direct = wl::run_direct(root / "direct.sqlite", w); };
      if (r % 2 == 0) {
        bridge_round();
        direct_round();
      } else {
        direct_round();
        bridge_round();
      }
      bridge_ms.push_back(run.timing.total_ms);
      direct_ms.push_back(direct.total_ms);
      bridge_cpu.push_back(run.timing.cpu_ms);
      direct_cpu.push_back(direct.cpu_ms);
      ratios.push_back(run.timing.total_ms / direct.total_ms);
      statements = run.timing.statements;
      connections = run.connections;
    }
    const auto spread = [](const std::vector<double>& v) {
      return std::pair{*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
    };
    state.SetIterationTime(median_of(bridge_ms) / 1000.0);
    state.counters["statements"] = static_cast<double>(statements);
    state.counters["bridge_total_ms"] = median_of(bridge_ms);
    state.counters["direct_total_ms"] = median_of(direct_ms);
    state.counters["ratio"] = median_of(ratios);
    state.counters["connections"] = static_cast<double>(connections);
    const auto [b_lo, b_hi] = spread(bridge_ms);
    const auto [d_lo, d_hi] = spread(direct_ms);
    const auto [r_lo, r_hi] = spread(ratios);
    std::printf(
        "%s: %zu inserts, %d rounds taking turns; bridge median %.1f ms (%.1f-%.1f, %.1f ms CPU, %zu "
        "connections), direct median %.1f ms (%.1f-%.1f, %.1f ms CPU), ratio %.2f (%.2f-%.2f)\n",
        with_log ? "with the log plugin" : "without a log sink", statements, rounds, median_of(bridge_ms),
        b_lo, b_hi, median_of(bridge_cpu), connections, median_of(direct_ms), d_lo, d_hi,
        median_of(direct_cpu), median_of(ratios), r_lo, r_hi);
  }
  fs::remove_all(root);
}

// No log sink: each statement's Debug record is dropped unformatted.
void BM_SqlCopyPupilsTrees(benchmark::State& state) { copy_pupils(state, false); }
BENCHMARK(BM_SqlCopyPupilsTrees)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// As in the application: every Debug record goes to the log file, standard
// output and an event for the page.
void BM_SqlCopyPupilsTreesWithLog(benchmark::State& state) { copy_pupils(state, true); }
BENCHMARK(BM_SqlCopyPupilsTreesWithLog)
    ->Arg(5)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One request's trip alone: dispatch, a worker, the reply, for a statement
// that costs SQLite next to nothing.
void BM_SqlRoundTrip(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("kerbelle-sql-trip-" + std::to_string(::getpid()));
  {
    shell::UserDirs dirs;
    dirs.app_config = root / "config";
    std::vector<std::unique_ptr<shell::Plugin>> registered;
    registered.push_back(plugins::make_sql_plugin());
    shell::Shell s(app::build_app_context(no_assets()), std::make_unique<testing::FakeBackend>(),
                   std::move(registered), plugins::make_builtin_plugins(), nullptr, dirs);
    s.setup();
    const std::string db = "sqlite:" + (root / "trip.sqlite").string();
    call(s, "load", {{"db", db}});
    const shell::Json args = {{"db", db}, {"query", "SELECT 1 AS one"}, {"values", shell::Json::array()}};
    for (auto _ : state) benchmark::DoNotOptimize(call(s, "select", args));
  }
  fs::remove_all(root);
}
BENCHMARK(BM_SqlRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
