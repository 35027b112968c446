// One picture job in a process of its own, so that the benchmark can read
// the process's peak memory next to vipsthumbnail's:
//   copy_picture_once copy <src> <dest>   the command through the router
//   copy_picture_once decode <src> [N]    a bare TurboJPEG decode at 1/N (full size)
//   copy_picture_once vips <src> <dest> <w> <h>
//                                         libvips' vips_thumbnail into a JPEG
//   copy_picture_once measure <program> <args...>
//                                         runs the program, prints its peak
//                                         resident size in KiB
// Linux keeps a process's peak across exec, so a program spawned straight from
// the large benchmark process would report the benchmark's own peak; forked
// from this small process it reports its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_backend.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/router.hpp"
#include "kerbelle/shell/shell.hpp"

namespace {

using namespace kerbelle;

int copy(const std::string& src, const std::string& dest) {
  static const shell::AssetTable no_assets({}, {}, {});
  shell::Shell s(app::build_app_context(no_assets), std::make_unique<testing::FakeBackend>(), {}, {},
                 app::route_command, shell::UserDirs{});
  bool ok = false;
  shell::IpcRequest req;
  req.command = "copy_picture";
  req.body = shell::Json{{"src", src}, {"dest", dest}, {"resize", true}};
  req.reply = shell::ReplyChannel("copy_picture", [&](bool done, shell::Json v) { ok = done && v == true; });
  s.dispatch(std::move(req));
  return ok ? 0 : 1;
}

int decode(const std::string& src, int scale) {
  std::ifstream in(src, std::ios::binary);
  const std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(in), {}};
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs) != 0) return 1;
  w /= scale;
  h /= scale;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  const int rc = tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0);
  tjDestroy(tj);
  return rc == 0 ? 0 : 1;
}

int thumbnail(const char* argv0, const std::string& src, const std::string& dest, int w, int h) {
  if (VIPS_INIT(argv0) != 0) return 1;
  VipsImage* thumb = nullptr;
  if (vips_thumbnail(src.c_str(), &thumb, w, "height", h, nullptr) != 0) return 1;
  const int rc = vips_jpegsave(thumb, dest.c_str(), "Q", 75, "strip", TRUE, nullptr);
  g_object_unref(thumb);
  return rc == 0 ? 0 : 1;
}

int measure(char** argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execvp(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return 1;
  }
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "copy" && argc == 4) return copy(argv[2], argv[3]);
  if (mode == "decode" && (argc == 3 || argc == 4))
    return decode(argv[2], argc == 4 ? std::atoi(argv[3]) : 1);
  if (mode == "vips" && argc == 6)
    return thumbnail(argv[0], argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (mode == "measure" && argc > 2) return measure(argv + 2);
  std::fprintf(
      stderr,
      "usage: %s copy <src> <dest> | decode <src> [N] | vips <src> <dest> <w> <h> | measure <program> "
      "<args...>\n",
      argv[0]);
  return 2;
}
