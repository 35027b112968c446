// kerbelle-sql-direct [--pupils N] [--skills N] [--file PATH]
// Copies a classroom's tree to each pupil straight through SQLite's C API and
// prints {"total_ms", "per_statement_us", "cpu_ms", "statements"} on one line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "copy_workload.hpp"

int main(int argc, char** argv) {
  unsigned pupils = 28, skills = 150;
  std::filesystem::path file;
  // Arguments are read as key/value pairs; a lone trailing argument is left for the parity check
  // below.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view key = argv[i];
    if (key == "--pupils") {
      // strtoul yields 0 for non-numeric text; with zero pupils or skills there are no copies, and
      // statements is 0.
      pupils = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (key == "--skills") {
      skills = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (key == "--file") {
      file = argv[i + 1];
    } else {
      std::cerr << "unknown option " << key << "\n";
      return 2;
    }
  }
  // An even argc means an odd number of arguments, so some key has no value.
  if (argc % 2 == 0) {
    std::cerr << "usage: kerbelle-sql-direct [--pupils N] [--skills N] [--file PATH]\n";
    return 2;
  }
  // Without --file, a per-process temporary file is used and removed, with its WAL and
  // shared-memory files, after a successful run.
  const bool own_file = file.empty();
  if (own_file)
    file = std::filesystem::temp_directory_path() /
           ("kerbelle-sql-direct-" + std::to_string(getpid()) + ".sqlite");
  try {
    const auto t =
        kerbelle::sql_workload::run_direct(file, kerbelle::sql_workload::copy_workload(pupils, skills));
    std::cout << nlohmann::json{{"total_ms", t.total_ms},
                                {"per_statement_us", t.per_statement_us},
                                {"cpu_ms", t.cpu_ms},
                                {"statements", t.statements}}
              << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "kerbelle-sql-direct: " << e.what() << "\n";
    return 1;
  }
  if (own_file) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  }
  return 0;
}
