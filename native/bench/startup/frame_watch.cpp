// Starts a program and reports, from its start, when a given screen point first shows a given colour (the
// first painted frame of a known layout) and the CPU time the program and every process it started had
// used by then (steadier than the clock on a busy machine), then their proportional set size, and ends them
// all. For the start-up benchmark; prints one JSON line.
//   frame-watch --point X,Y --color RRGGBB [--color RRGGBB...] [--settle-ms N] [--timeout-ms N] -- PROGRAM
// A colour matches within 8 of each channel (a dialog's backdrop over the header gives a second colour).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int x = 0, y = 0;
  std::vector<unsigned long> colors;
  int settle_ms = 1000;
  int timeout_ms = 30000;
  std::vector<char*> command;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: frame-watch --point X,Y --color RRGGBB [--settle-ms N] [--timeout-ms N] -- PROGRAM "
               "[ARG...]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    if (a == "--point") {
      if (std::sscanf(v, "%d,%d", &o.x, &o.y) != 2) usage();
    } else if (a == "--color") {
      o.colors.push_back(std::strtoul(v, nullptr, 16));
    } else if (a == "--settle-ms") {
      o.settle_ms = std::atoi(v);
    } else if (a == "--timeout-ms") {
      o.timeout_ms = std::atoi(v);
    } else {
      usage();
    }
  }
  for (++i; i < argc; ++i) o.command.push_back(argv[i]);
  if (o.command.empty() || o.colors.empty()) usage();
  o.command.push_back(nullptr);
  return o;
}

// Every process whose parent chain reaches `root` (WebKit's web and network processes among them).
std::set<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent) {
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
    }
  }
  return tree;
}

// User and system CPU time of a process so far, in milliseconds.
long cpu_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
    rollup.ignore(1 << 12, '\n');
  }
  return 0;
}

// The started program itself is "main"; the engine's helpers go by their process names.
std::string part_of(pid_t pid, pid_t child) {
  if (pid == child) return "main";
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  if (name.rfind("WebKitWebProc", 0) == 0) return "web";
  if (name.rfind("WebKitNetwork", 0) == 0) return "network";
  return "other";
}

unsigned long pixel_at(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0UL;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

bool matches(unsigned long pixel, const std::vector<unsigned long>& colors) {
  for (unsigned long c : colors) {
    bool near = true;
    for (int shift = 0; shift < 24; shift += 8) {
      const long a = static_cast<long>((pixel >> shift) & 0xFF), b = static_cast<long>((c >> shift) & 0xFF);
      near = near && std::labs(a - b) <= 8;
    }
    if (near) return true;
  }
  return false;
}

void end_all(pid_t child) {
  const std::set<pid_t> tree = process_tree(child);
  for (pid_t pid : tree) kill(pid, SIGTERM);
  for (int i = 0; i < 50 && waitpid(child, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : tree) kill(pid, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "frame-watch: no display\n");
    return 2;
  }
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(o.command[0], o.command.data());
    _exit(127);
  }
  long first_ms = -1, cpu = 0;
  // Per part: CPU time at the first frame, then PSS after settling.
  std::map<std::string, std::pair<long, long>> parts;
  while (Clock::now() - start < std::chrono::milliseconds(o.timeout_ms)) {
    if (matches(pixel_at(display, o.x, o.y), o.colors)) {
      first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      for (pid_t pid : process_tree(child)) {
        const long used = cpu_ms(pid);
        cpu += used;
        parts[part_of(pid, child)].first += used;
      }
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  long pss = 0;
  int processes = 0;
  if (first_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
    for (pid_t pid : process_tree(child)) {
      const long kib = pss_kib(pid);
      pss += kib;
      parts[part_of(pid, child)].second += kib;
      ++processes;
    }
  }
  end_all(child);
  XCloseDisplay(display);
  std::string by_part;
  for (const auto& [name, figures] : parts) {
    by_part +=
        (by_part.empty() ? "" : ", ") + ("\"" + name + "\": {\"cpuMs\": " + std::to_string(figures.first) +
                                         ", \"pssKiB\": " + std::to_string(figures.second) + "}");
  }
  std::printf(
      "{\"firstFrameMs\": %ld, \"cpuMs\": %ld, \"pssKiB\": %ld, \"processes\": %d, \"parts\": {%s}}\n",
      first_ms, cpu, pss, processes, by_part.c_str());
  return first_ms >= 0 ? 0 : 1;
}
