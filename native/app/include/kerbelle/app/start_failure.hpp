#pragma once
// What a start that ends before its window tells the teacher: one French
// sentence naming the place and the cause, and the system's own text for
// whoever reads standard error.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace kerbelle::app {

// The step a start had reached, for a failure that names no file or folder.
enum class StartStep { modules, preparation, description, folders, window, running };

// A file or folder of the start, by the name the teacher knows it by
// ("le dossier du journal").
struct NamedPlace {
  std::filesystem::path path;
  std::string name;
  bool folder = true;
};

struct StartFailure {
  std::string text;       // French, one sentence
  std::string technical;  // the error's own words; empty when it had none
};

// `error` may be null (something thrown that is no exception).
StartFailure describe_start_failure(StartStep step, const std::exception_ptr& error,
                                    const std::vector<NamedPlace>& places);

// A restart whose new process could not be started (`errno_value`): told
// once the old one has closed everything, so the data are safe.
StartFailure restart_failure(int errno_value, const std::string& executable);

// The cause of a failed file operation, from its errno, for `path` (a folder
// to make, or a file to open): "un fichier porte déjà ce nom".
std::string french_file_cause(int errno_value, const std::filesystem::path& path, bool folder);

}  // namespace kerbelle::app
