// copy_picture with resize on a 12-megapixel photograph (orientation 1 and
// 6), from the router to the file written, next to vipsthumbnail making the
// same JPEG and to a bare TurboJPEG decode of the file (the floor); then the
// stages one by one, and each job's peak memory in a process of its own.
// The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fake_backend.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/router.hpp"
#include "kerbelle/picture/codec.hpp"
#include "kerbelle/picture/transform.hpp"
#include "kerbelle/shell/shell.hpp"
#include "picture_fixture.hpp"
#include "picture_fixtures.hpp"

extern char** environ;

namespace {

using namespace kerbelle;
namespace fs = std::filesystem;
namespace pic = kerbelle::picture;

struct Files {
  fs::path dir;
  std::vector<std::uint8_t> jpeg;
  fs::path by_orientation[9];

  Files() : dir(fs::temp_directory_path() / ("kerbelle-picture-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    jpeg = bench::camera_jpeg();
    for (int o : {1, 6}) {
      by_orientation[o] = dir / ("IMG_0" + std::to_string(o) + ".JPG");
      pic::testing::write_bytes(by_orientation[o],
                                pic::testing::with_exif(jpeg, pic::testing::orientation_block(o)));
    }
  }
  ~Files() { fs::remove_all(dir); }
};

Files& files() {
  static Files f;
  return f;
}

// Mean seconds per iteration (wall and CPU), and peak resident MiB, by
// figure name. Plain globals, defined before the summary that reads them at
// exit, so that they are destroyed after it.
std::map<std::string, double> wall_by_name, cpu_by_name, peak_by_name;
std::map<std::string, double>& seconds() { return wall_by_name; }
std::map<std::string, double>& cpu_seconds() { return cpu_by_name; }
std::map<std::string, double>& peaks() { return peak_by_name; }

double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// CPU time of the children spawned so far (all threads, user and system).
double children_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Times the benchmark's loop, in wall time and in CPU time (of this process
// and of the programs it spawns), for the ratios printed at exit. On a busy
// machine the CPU times are the steadier figures.
class Timed {
 public:
  Timed(benchmark::State& state, std::string name)
      : state_(state),
        name_(std::move(name)),
        start_(std::chrono::steady_clock::now()),
        cpu_start_(process_cpu_seconds() + children_cpu_seconds()) {}
  // Call right after the loop.
  void stop() {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
    const double cpu = process_cpu_seconds() + children_cpu_seconds() - cpu_start_;
    if (state_.iterations() == 0) return;
    seconds()[name_] = took.count() / static_cast<double>(state_.iterations());
    cpu_seconds()[name_] = cpu / static_cast<double>(state_.iterations());
  }

 private:
  benchmark::State& state_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  double cpu_start_;
};

// Printed once the table is done, when the program's statics are destroyed.
struct Summary {
  ~Summary() {
    auto ratio = [](std::map<std::string, double>& t, const std::string& a, const std::string& b) {
      if (!t.count(a) || !t.count(b)) return;
      std::printf("  %-18s %7.1f ms  /  %-18s %7.1f ms  = %.2f\n", a.c_str(), t[a] * 1e3, b.c_str(),
                  t[b] * 1e3, t[a] / t[b]);
    };
    for (auto* t : {&seconds(), &cpu_seconds()}) {
      std::printf("\nRatios, mean %s time per call, same run:\n", t == &seconds() ? "wall" : "CPU");
      for (const char* o : {"o1", "o6"}) {
        ratio(*t, std::string("copy_picture ") + o, std::string("vipsthumbnail ") + o);
        ratio(*t, std::string("copy_picture ") + o, "bare decode");
      }
    }
    std::printf("Peak resident memory of one job in its own process:\n");
    for (const auto& [name, mib] : peaks()) std::printf("  %-18s %7.1f MiB\n", name.c_str(), mib);
  }
} summary;

// Runs argv to its end and returns true when it succeeded.
bool run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident size of one run of argv, in MiB, or -1.
double peak_mib(const std::vector<std::string>& args) {
  std::string command = std::string(KERBELLE_COPY_PICTURE_ONCE) + " measure";
  for (const auto& a : args) command += " '" + a + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return -1;
  long kib = -1;
  if (std::fscanf(out, "%ld", &kib) != 1) kib = -1;
  return ::pclose(out) == 0 && kib >= 0 ? kib / 1024.0 : -1;
}

std::vector<std::string> vips_args(int orientation, const fs::path& dest) {
  // The size ours writes, as the box: 827 wide, or 465 by 620 once turned.
  const std::string box = orientation == 6 ? "465x620" : "827x620";
  return {"vipsthumbnail",
          files().by_orientation[orientation].string(),
          "--size",
          box,
          "-o",
          dest.string() + "[Q=75,strip]"};
}

void BM_CopyPictureThroughRouter(benchmark::State& state) {
  const int o = static_cast<int>(state.range(0));
  static const shell::AssetTable no_assets({}, {}, {});
  shell::Shell s(app::build_app_context(no_assets), std::make_unique<testing::FakeBackend>(), {}, {},
                 app::route_command, shell::UserDirs{});
  const fs::path dest = files().dir / "out.JPG";
  const shell::Json args{
      {"src", files().by_orientation[o].string()}, {"dest", dest.string()}, {"resize", true}};
  int failures = 0;
  Timed timed(state, "copy_picture o" + std::to_string(o));
  for (auto _ : state) {
    shell::IpcRequest req;
    req.command = "copy_picture";
    req.body = args;
    req.reply =
        shell::ReplyChannel("copy_picture", [&](bool ok, shell::Json v) { failures += !(ok && v == true); });
    s.dispatch(std::move(req));
  }
  timed.stop();
  if (failures) state.SkipWithError("copy_picture failed");
  const pic::Size out = pic::read_size(pic::Format::jpeg, pic::testing::read_bytes(dest));
  state.SetLabel(std::to_string(out.width) + "x" + std::to_string(out.height));
  state.counters["peak_MiB"] = peaks()["copy_picture o" + std::to_string(o)] =
      peak_mib({KERBELLE_COPY_PICTURE_ONCE, "copy", files().by_orientation[o].string(), dest.string()});
}

void BM_Vipsthumbnail(benchmark::State& state) {
  const int o = static_cast<int>(state.range(0));
  const fs::path dest = files().dir / "vips.jpg";
  Timed timed(state, "vipsthumbnail o" + std::to_string(o));
  for (auto _ : state) {
    if (!run_process(vips_args(o, dest))) {
      state.SkipWithError("vipsthumbnail did not run (Debian package libvips-tools)");
      return;
    }
  }
  timed.stop();
  const pic::Size out = pic::read_size(pic::Format::jpeg, pic::testing::read_bytes(dest));
  state.SetLabel(std::to_string(out.width) + "x" + std::to_string(out.height));
  state.counters["peak_MiB"] = peaks()["vipsthumbnail o" + std::to_string(o)] = peak_mib(vips_args(o, dest));
}

void BM_TurboJpegDecodeFullSize(benchmark::State& state) {
  const auto& jpeg = files().jpeg;
  tjhandle tj = tjInitDecompress();
  std::vector<unsigned char> rgb(4000 * 3000 * 3);
  Timed timed(state, "bare decode");
  for (auto _ : state) {
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), 4000, 0, 3000, TJPF_RGB, 0) != 0) {
      state.SkipWithError(tjGetErrorStr2(tj));
    }
  }
  timed.stop();
  tjDestroy(tj);
  state.counters["peak_MiB"] = peaks()["bare decode"] =
      peak_mib({KERBELLE_COPY_PICTURE_ONCE, "decode", files().by_orientation[1].string()});
}

// The stages of the command, for where its time goes.
void BM_StageDecodeAtHalf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pic::decode(pic::Format::jpeg, files().jpeg, {1654, 1240}));
}

void BM_StageResample(benchmark::State& state) {
  const pic::Picture half = pic::decode(pic::Format::jpeg, files().jpeg, {1654, 1240});
  for (auto _ : state) benchmark::DoNotOptimize(pic::resized(half, {827, 620}));
}

void BM_StageTurnAndEncode(benchmark::State& state) {
  const pic::Picture small =
      pic::resized(pic::decode(pic::Format::jpeg, files().jpeg, {1654, 1240}), {620, 465});
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pic::encode(pic::Format::jpeg, pic::turned(small, pic::Turn::quarter_clockwise)));
  }
}

BENCHMARK(BM_CopyPictureThroughRouter)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vipsthumbnail)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurboJpegDecodeFullSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageDecodeAtHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageResample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageTurnAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
