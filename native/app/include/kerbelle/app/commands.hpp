#pragma once
// Bodies of the program's own commands. Each throws std::runtime_error with
// the system's text when it fails.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::app {

// Moves settings.json, data.sqlite and pictures from `src` into `target`,
// with the move's record in `config_folder` (data_move.hpp).
void move_data(const std::string& src, const std::string& target, const std::filesystem::path& config_folder);
// Opens the file manager with `path` selected; does not wait for it.
void show_in_folder(const std::string& path);
// Names of the folder's entries in listing order; an unlistable folder gives
// an empty list after an "Error <text>" line on standard output.
std::vector<std::string> get_all_pictures(const std::string& folder);
// With `resize` false a byte copy; with true the picture turned upright and
// reduced to 827 pixels wide, encoded anew. False when `src` has no extension
// (nothing touched).
bool copy_picture(const std::string& src, const std::string& dest, bool resize);
// SHA-256 of the bytes of `text`, as 64 upper-case hexadecimal digits.
std::string get_sha256_hash(std::string_view text);
// Fetch "/version" or "/changelog" from the update server and settle `reply`
// with the text or the French error. Blocking: run them as tasks. They give
// up as soon as `abort` turns true.
void get_version(const shell::ReplyChannel& reply, const std::atomic<bool>* abort = nullptr);
void get_changelog(const shell::ReplyChannel& reply, const std::atomic<bool>* abort = nullptr);
// Opens the print window on the booklet page and asks it to maximize, without
// waiting for the page; a taken label throws the shell's text naming it.
void print_notebook(shell::Shell& shell);

inline constexpr std::string_view kPrintWindowLabel = "print-window";

}  // namespace kerbelle::app
