// copy_picture with resize on a 12-megapixel photograph (orientation 1 and
// 6), from the router to the file written, next to libvips making the same
// JPEG (vips_thumbnail in this process, and the vipsthumbnail program, a
// process per picture) and to a bare TurboJPEG decode of the file at the
// scale the command decodes it and at full size (the floors). The jobs take
// turns, round after round, in one benchmark; medians and spreads of each
// job and of the per-round ratios are printed after the table, with each
// job's peak memory in a process of its own. Then the command's stages one
// by one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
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

// The size ours writes, as libvips' box: 827 wide, or 465 by 620 once turned.
std::pair<int, int> box(int orientation) {
  return orientation == 6 ? std::pair{465, 620} : std::pair{827, 620};
}

std::vector<std::string> vips_args(int orientation, const fs::path& dest) {
  const auto [w, h] = box(orientation);
  return {"vipsthumbnail",
          files().by_orientation[orientation].string(),
          "--size",
          std::to_string(w) + "x" + std::to_string(h),
          "-o",
          dest.string() + "[Q=75,strip]"};
}

struct Job {
  std::string name;
  std::function<bool()> run;
  std::vector<std::string> alone;  // the job in a process of its own, for its peak memory
};

struct Times {
  std::vector<double> wall_ms, cpu_ms;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print_figures(const std::vector<Job>& jobs, const std::map<std::string, Times>& times) {
  for (const bool cpu : {false, true}) {
    std::printf("\n%s time per picture, median (min-max) of %zu rounds:\n", cpu ? "CPU" : "Wall",
                times.begin()->second.wall_ms.size());
    for (const Job& j : jobs) {
      const auto& v = cpu ? times.at(j.name).cpu_ms : times.at(j.name).wall_ms;
      std::printf("  %-26s %7.1f ms (%.1f-%.1f)\n", j.name.c_str(), median(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    }
    std::printf("Ratios, median (min-max) of the rounds' ratios:\n");
    for (const char* o : {"o1", "o6"}) {
      const std::string ours = std::string("copy_picture ") + o;
      for (const std::string& ref : {std::string("vips_thumbnail ") + o, std::string("vipsthumbnail ") + o,
                                     std::string("decode at scale"), std::string("decode full size")}) {
        const auto& a = cpu ? times.at(ours).cpu_ms : times.at(ours).wall_ms;
        const auto& b = cpu ? times.at(ref).cpu_ms : times.at(ref).wall_ms;
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
        std::printf("  %-18s / %-20s %.2f (%.2f-%.2f)\n", ours.c_str(), ref.c_str(), median(r),
                    *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()));
      }
    }
  }
  std::printf("Peak resident memory of one job in its own process:\n");
  for (const Job& j : jobs) std::printf("  %-26s %7.1f MiB\n", j.name.c_str(), peak_mib(j.alone));
}

// Every job once a round, the order rotating from round to round, so that the
// machine's slow spells fall on all of them alike.
void BM_PictureJobsTakingTurns(benchmark::State& state) {
  static const shell::AssetTable no_assets({}, {}, {});
  shell::Shell s(app::build_app_context(no_assets), std::make_unique<testing::FakeBackend>(), {}, {},
                 app::route_command, shell::UserDirs{});
  if (VIPS_INIT("kerbelle_bench") != 0) {
    state.SkipWithError("libvips did not start");
    return;
  }
  // A library's own cache would answer the same file from memory after the first round.
  vips_cache_set_max(0);
  const fs::path dest = files().dir / "out.JPG";
  const fs::path vips_dest = files().dir / "vips.jpg";
  const std::string once = KERBELLE_COPY_PICTURE_ONCE;
  std::vector<Job> jobs;
  for (int o : {1, 6}) {
    const std::string src = files().by_orientation[o].string();
    const auto [w, h] = box(o);
    jobs.push_back({"copy_picture o" + std::to_string(o),
                    [&s, src, &dest] {
                      bool ok = false;
                      shell::IpcRequest req;
                      req.command = "copy_picture";
                      req.body = shell::Json{{"src", src}, {"dest", dest.string()}, {"resize", true}};
                      req.reply = shell::ReplyChannel(
                          "copy_picture", [&](bool done, shell::Json v) { ok = done && v == true; });
                      s.dispatch(std::move(req));
                      return ok;
                    },
                    {once, "copy", src, dest.string()}});
    jobs.push_back({"vips_thumbnail o" + std::to_string(o),
                    [src, w = w, h = h, &vips_dest] {
                      VipsImage* thumb = nullptr;
                      if (vips_thumbnail(src.c_str(), &thumb, w, "height", h, nullptr) != 0) return false;
                      const bool ok =
                          vips_jpegsave(thumb, vips_dest.c_str(), "Q", 75, "strip", TRUE, nullptr) == 0;
                      g_object_unref(thumb);
                      return ok;
                    },
                    {once, "vips", src, vips_dest.string(), std::to_string(w), std::to_string(h)}});
    jobs.push_back({"vipsthumbnail o" + std::to_string(o),
                    [o, &vips_dest] { return run_process(vips_args(o, vips_dest)); },
                    vips_args(o, vips_dest)});
  }
  const std::string src1 = files().by_orientation[1].string();
  // The command decodes this picture at 1/2 (2000x1500), the smallest scale at least twice 827x620.
  for (const auto& [name, scale] : {std::pair{"decode at scale", 2}, std::pair{"decode full size", 1}}) {
    jobs.push_back({name,
                    [scale = scale] {
                      const auto& jpeg = files().jpeg;
                      tjhandle tj = tjInitDecompress();
                      const int w = 4000 / scale, h = 3000 / scale;
                      std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
                      const bool ok =
                          tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) == 0;
                      tjDestroy(tj);
                      return ok;
                    },
                    {once, "decode", src1, std::to_string(scale)}});
  }
  const int rounds = static_cast<int>(state.range(0));
  std::map<std::string, Times> times;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      for (std::size_t k = 0; k < jobs.size(); ++k) {
        const Job& j = jobs[(r + k) % jobs.size()];
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds() + children_cpu_seconds();
        if (!j.run()) {
          state.SkipWithError((j.name + " failed (vipsthumbnail: Debian package libvips-tools)").c_str());
          return;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        times[j.name].wall_ms.push_back(took.count());
        times[j.name].cpu_ms.push_back((process_cpu_seconds() + children_cpu_seconds() - cpu_start) * 1e3);
      }
    }
  }
  for (const Job& j : jobs) state.counters[j.name + " ms"] = median(times[j.name].wall_ms);
  print_figures(jobs, times);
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

BENCHMARK(BM_PictureJobsTakingTurns)->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageDecodeAtHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageResample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageTurnAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
