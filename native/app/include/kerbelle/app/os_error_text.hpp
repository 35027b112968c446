#pragma once
// The texts the commands give for a failed system call. The teacher reads a
// French sentence first; the system's message, its number (which the page's
// causes read whatever the system's language) and the path follow it as the
// technical detail: "<sentence> Détail technique : <message> (os error <N>) : <path>".
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kerbelle::app {

// The system's words alone, "<message> (os error <N>) : <path>": the log's,
// and the detail of a told text.
std::string os_error_text(const std::error_code& ec, const std::filesystem::path& path);

// The same for an errno value.
std::string os_error_text(int err, const std::filesystem::path& path);

// "<message> (os error <N>)", for a sentence that names the path itself.
std::string os_error_text(int err);

// `sentence` (French, ending with its stop), then "Détail technique : " and `detail`.
std::string with_detail(std::string_view sentence, std::string_view detail);

// What the error means for the file or folder it is about, in French: a
// lower-case clause without its stop ("le disque est plein").
std::string os_error_cause(int err);

// The causes that say the same whatever the operation was (a full disk);
// "le système a refusé l'opération" for an error the program does not know.
std::string system_cause(int err);

}  // namespace kerbelle::app
