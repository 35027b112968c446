// kerbelle-embed <front-end build folder> <output .cpp>
// Compresses every file of the folder and writes the table that the
// executable serves its pages from.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bundle.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kerbelle-embed <front-end build folder> <output .cpp>\n";
    return 2;
  }
  try {
    const kerbelle::tools::Bundle bundle = kerbelle::tools::make_bundle(argv[1]);
    const std::filesystem::path out_path = argv[2];
    const std::filesystem::path tmp = out_path.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << kerbelle::tools::write_cpp(bundle);
      if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
    }
    // Renamed into place so that an interrupted run leaves no half file.
    std::filesystem::rename(tmp, out_path);
    std::size_t raw = 0, packed = 0;
    for (const auto& e : bundle.entries) raw += e.size, packed += e.brotli.size();
    std::cout << "kerbelle-embed: " << bundle.entries.size() << " files, " << raw << " bytes in " << packed
              << " compressed bytes\n";
  } catch (const std::exception& e) {
    std::cerr << "kerbelle-embed: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
