// The start's claim of its data folder (`claim_data_folder`, with the closing
// of the settings and pictures that comes with a process's first claim), on a
// folder of 20,000 closed pictures in 200 folders next to an empty one, taking
// turns in the same run; then, apart, on the same pictures as an earlier
// version left them open to others, which the first start after it closes
// once. Warm caches: the folders were just written.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kerbelle/app/data_folder_claim.hpp"

namespace {

using namespace kerbelle;
namespace fs = std::filesystem;

constexpr int kFolders = 200, kPicturesEach = 100;

void write_file(const fs::path& p, mode_t mode) {
  std::ofstream(p, std::ios::binary) << "x";
  fs::permissions(p, fs::perms(mode));
}

// A data folder as the program leaves it, closed to others; `folders` ×
// `pictures_each` pictures.
fs::path data_folder(const fs::path& at, int folders, int pictures_each) {
  const fs::path pictures = at / "pictures";
  fs::create_directories(pictures);
  write_file(at / "data.sqlite", 0600);
  write_file(at / "settings.json", 0600);
  for (int f = 0; f < folders; ++f) {
    const fs::path folder = pictures / ("classe-" + std::to_string(f));
    fs::create_directory(folder);
    for (int i = 0; i < pictures_each; ++i) write_file(folder / (std::to_string(i) + ".jpg"), 0600);
    fs::permissions(folder, fs::perms(0700));
  }
  fs::permissions(pictures, fs::perms(0700));
  return at;
}

// Every entry of the pictures open to others, as an earlier version left them.
void open_pictures(const fs::path& data) {
  for (const auto& e : fs::recursive_directory_iterator(data / "pictures"))
    fs::permissions(e.path(), fs::perms(e.is_directory() ? 0755 : 0644));
  fs::permissions(data / "pictures", fs::perms(0755));
}

// One start's claim, as a new process makes it.
double claim_ms(const fs::path& data) {
  const auto start = std::chrono::steady_clock::now();
  app::claim_data_folder_command(data);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  app::release_data_folder_claims();
  return took.count();
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::pair<double, double> spread(const std::vector<double>& v) {
  return {*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

void BM_ClaimOfClosedPictures(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("kerbelle-claim-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path empty = data_folder(root / "vide", 0, 0);
  const fs::path full = data_folder(root / "pleine", kFolders, kPicturesEach);
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<double> empty_ms, full_ms, ratios, differences, open_ms;
    for (int r = 0; r < rounds; ++r) {
      double e = 0, f = 0;
      if (r % 2 == 0) {
        e = claim_ms(empty);
        f = claim_ms(full);
      } else {
        f = claim_ms(full);
        e = claim_ms(empty);
      }
      empty_ms.push_back(e);
      full_ms.push_back(f);
      ratios.push_back(f / e);
      differences.push_back(f - e);
    }
    for (int r = 0; r < std::max(rounds / 10, 3); ++r) {
      open_pictures(full);
      open_ms.push_back(claim_ms(full));
    }
    state.SetIterationTime(median_of(full_ms) / 1000.0);
    state.counters["empty_ms"] = median_of(empty_ms);
    state.counters["closed_ms"] = median_of(full_ms);
    state.counters["ratio"] = median_of(ratios);
    state.counters["left_open_ms"] = median_of(open_ms);
    const auto [e_lo, e_hi] = spread(empty_ms);
    const auto [f_lo, f_hi] = spread(full_ms);
    const auto [r_lo, r_hi] = spread(ratios);
    const auto [d_lo, d_hi] = spread(differences);
    const auto [o_lo, o_hi] = spread(open_ms);
    std::printf(
        "%d rounds taking turns: empty folder median %.3f ms (%.3f-%.3f), %d closed pictures in %d folders "
        "median %.3f ms (%.3f-%.3f); ratio %.2f (%.2f-%.2f), difference %.3f ms (%.3f-%.3f; goal: within 20 "
        "ms)\nthe same pictures left open by an earlier version, closed once: median %.1f ms (%.1f-%.1f, %zu "
        "rounds)\n",
        rounds, median_of(empty_ms), e_lo, e_hi, kFolders * kPicturesEach, kFolders, median_of(full_ms), f_lo,
        f_hi, median_of(ratios), r_lo, r_hi, median_of(differences), d_lo, d_hi, median_of(open_ms), o_lo,
        o_hi, open_ms.size());
  }
  fs::remove_all(root);
}
BENCHMARK(BM_ClaimOfClosedPictures)->Arg(41)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
