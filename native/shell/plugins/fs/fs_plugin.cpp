/*
 * Serves the page's file commands under the "fs" name by dispatching each command name to a member
 * function. Every path argument passes the scope check before any system call. Line reading keeps
 * files open across calls in a table keyed by an increasing id: `read_text_file_lines` opens a
 * file and returns its id, and `read_text_file_lines_next` yields one line per call. A reader's
 * entry is dropped at end of file or on error, and shutdown closes any that are left.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "../path/base_directory.hpp"
#include "file_io.hpp"
#include "kerbelle/plugins/fs_scope.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/checked_path.hpp"
#include "kerbelle/shell/shell.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::plugins {
namespace {

namespace fs = std::filesystem;
using shell::arg;
using shell::IpcRequest;
using shell::is_valid_utf8;
using shell::Json;
using shell::lossy_utf8;
using shell::opt_arg;
using shell::Shell;

// An open text file read line by line across calls.
struct LineReader {
  fs::path path;
  // fclose is the deleter, so erasing a reader from the table also closes its file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
};

std::runtime_error not_utf8_error(const fs::path& path) {
  return std::runtime_error("the file " + shell::echoed(path.string()) + " is not UTF-8 text");
}

// The bytes are taken by value, so valid text is moved into the result rather than copied.
std::string checked_text(std::string bytes, const fs::path& path) {
  if (!is_valid_utf8(bytes)) throw not_utf8_error(path);
  return bytes;
}

class FsPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return "fs"; }

  // The scope is taken from the shell once, at setup, and every later path check uses the stored
  // value.
  void setup(Shell& shell) override { scope_ = fs_scope_of(shell); }

  bool handle(Shell& shell, IpcRequest& req, std::string_view command) override {
    using Method = Json (FsPlugin::*)(Shell&, const IpcRequest&);
    // The table is built on the first call and shared afterwards. Its transparent comparator lets
    // the string_view command be looked up without building a string. Unknown names return false
    // without sending a reply.
    static const std::map<std::string, Method, std::less<>> methods{
        {"exists", &FsPlugin::exists},
        {"mkdir", &FsPlugin::mkdir},
        {"read_dir", &FsPlugin::read_dir},
        {"read_file", &FsPlugin::read_file},
        {"read_text_file", &FsPlugin::read_text_file},
        {"read_text_file_lines", &FsPlugin::read_text_file_lines},
        {"read_text_file_lines_next", &FsPlugin::read_text_file_lines_next},
        {"remove", &FsPlugin::remove},
        {"rename", &FsPlugin::rename},
        {"replace_text_file", &FsPlugin::replace_text_file},
        {"copy_file", &FsPlugin::copy_file},
        {"write_text_file", &FsPlugin::write_text_file},
    };
    auto it = methods.find(command);
    if (it == methods.end()) return false;
    req.reply.resolve((this->*(it->second))(shell, req));
    return true;
  }

  void shutdown(Shell&) override { readers_.clear(); }

 private:
  // The path under `key`, joined to `baseDir` when given, inside the scope.
  // Only the returned path may reach a system call.
  fs::path checked_path(Shell& shell, const IpcRequest& req, std::string_view key) const {
    const std::string given = arg<std::string>(req, key);
    fs::path base;
    // A `baseDir` code is turned into a folder from the shell's dirs, and an unknown code fails
    // before any scope check; joining the path and testing the scope are left to scoped_path.
    if (const auto code = opt_arg<std::int64_t>(req, "baseDir")) {
      const auto folder = base_directory(shell.dirs(), *code);
      if (!folder) throw std::runtime_error("unknown base directory " + std::to_string(*code));
      base = *folder;
    }
    return scoped_path(scope_, req.command, key, given, base);
  }

  Json exists(Shell& shell, const IpcRequest& req) {
    const fs::path path = checked_path(shell, req, "path");
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A missing path, or one whose parent is not a folder, answers false; other failures, such as
    // a denied permission, are reported.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      throw fs_error("check", path, ec);
    }
    return fs::exists(st);
  }

  Json mkdir(Shell& shell, const IpcRequest& req) {
    const fs::path path = checked_path(shell, req, "path");
    std::error_code ec;
    // create_directories reports no error when the path already exists, so the is_directory check
    // turns an existing file into file_exists. In the non-recursive branch, create_directory
    // returns false without an error for an existing path, which is reported the same way.
    if (opt_arg<bool>(req, "recursive").value_or(false)) {
      fs::create_directories(path, ec);
      if (!ec && !fs::is_directory(path, ec)) ec = std::make_error_code(std::errc::file_exists);
    } else if (!fs::create_directory(path, ec) && !ec) {
      ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec) throw fs_error("create the folder", path, ec);
    return nullptr;
  }

  Json read_dir(Shell& shell, const IpcRequest& req) {
    const fs::path path = checked_path(shell, req, "path");
    std::error_code ec;
    std::map<std::string, Json> entries;  // by name, so the order is stable
    // Iteration stops at the first error and then throws. The per-entry type queries ignore their
    // own errors and read as false. The map orders the reply by name, whatever order the folder
    // lists its entries in.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      const std::string name = lossy_utf8(it->path().filename().string());
      entries[name] = Json{{"name", name},
                           {"isDirectory", it->is_directory(ignored)},
                           {"isFile", it->is_regular_file(ignored)},
                           {"isSymlink", it->is_symlink(ignored)}};
    }
    if (ec) throw fs_error("read the folder", path, ec);
    Json out = Json::array();
    for (auto& [name, entry] : entries) out.push_back(std::move(entry));
    return out;
  }

  Json read_file(Shell& shell, const IpcRequest& req) {
    const std::string bytes = read_whole_file(checked_path(shell, req, "path"));
    Json out = Json::array();
    // Each byte goes through unsigned char, so it becomes a number from 0 to 255 and never a
    // negative one.
    for (char c : bytes) out.push_back(static_cast<unsigned char>(c));
    return out;
  }

  Json read_text_file(Shell& shell, const IpcRequest& req) {
    const fs::path path = checked_path(shell, req, "path");
    return checked_text(read_whole_file(path), path);
  }

  Json read_text_file_lines(Shell& shell, const IpcRequest& req) {
    LineReader reader{checked_path(shell, req, "path")};
    // "rb" opens the file for binary reading, and glibc's "e" flag sets close-on-exec.
    reader.file.reset(std::fopen(reader.path.c_str(), "rbe"));
    if (!reader.file) throw fs_errno("open", reader.path);
    // Ids start at 1 and only grow within this plugin, so a released id is never handed out again.
    const std::int64_t rid = next_rid_++;
    readers_.emplace(rid, std::move(reader));
    return rid;
  }

  // The next line without its line break, or null once the file is done
  // (the reader is then released).
  Json read_text_file_lines_next(Shell&, const IpcRequest& req) {
    const auto rid = arg<std::int64_t>(req, "rid");
    auto it = readers_.find(rid);
    if (it == readers_.end()) throw std::runtime_error("no open line reader " + std::to_string(rid));
    LineReader& reader = it->second;
    char* data = nullptr;
    std::size_t capacity = 0;
    errno = 0;
    const ssize_t n = ::getline(&data, &capacity, reader.file.get());
    // The buffer getline may allocate is freed on every return, including the failing one.
    const std::unique_ptr<char, void (*)(void*)> owned(data, &std::free);
    // End of file and a read error both return -1, and ferror tells them apart. The path is copied
    // out before the reader is erased, because erasing destroys the reader that holds it.
    if (n < 0) {
      const bool failed = std::ferror(reader.file.get());
      const fs::path path = reader.path;
      readers_.erase(it);
      if (failed) throw fs_errno("read", path);
      return nullptr;
    }
    std::string_view line(data, static_cast<std::size_t>(n));
    // A final LF and then a CR before it are removed, so "a\r\n" and "a\n" both yield "a", and a
    // last line with no break keeps all its text.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A line that is not valid UTF-8 ends the reading: the reader is dropped, so later calls with
    // that id fail as unknown.
    if (!is_valid_utf8(line)) {
      const fs::path path = reader.path;
      readers_.erase(it);
      throw not_utf8_error(path);
    }
    return std::string(line);
  }

  Json remove(Shell& shell, const IpcRequest& req) {
    const fs::path path = checked_path(shell, req, "path");
    std::error_code ec;
    // The path itself is checked without following a link. remove_all would return without error
    // on a missing path, so absence is turned into no_such_file_or_directory here.
    if (opt_arg<bool>(req, "recursive").value_or(false)) {
      if (!fs::exists(fs::symlink_status(path, ec))) {
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      } else {
        fs::remove_all(path, ec);
      }
      if (ec) throw fs_error("remove", path, ec);
    } else if (std::remove(path.c_str()) != 0) {
      throw fs_errno("remove", path);
    }
    return nullptr;
  }

  Json rename(Shell& shell, const IpcRequest& req) {
    const fs::path from = checked_path(shell, req, "oldPath");
    const fs::path to = checked_path(shell, req, "newPath");
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
      throw std::runtime_error("failed to rename " + shell::echoed(from.string()) + " to " +
                               shell::echoed(to.string()) + ": " + ec.message());
    }
    return nullptr;
  }

  Json copy_file(Shell& shell, const IpcRequest& req) {
    const fs::path from = checked_path(shell, req, "fromPath");
    const fs::path to = checked_path(shell, req, "toPath");
    std::error_code ec;
    // An existing destination file is overwritten.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      throw std::runtime_error("failed to copy " + shell::echoed(from.string()) + " to " +
                               shell::echoed(to.string()) + ": " + ec.message());
    }
    return nullptr;
  }

  Json write_text_file(Shell& shell, const IpcRequest& req) {
    const fs::path path = checked_path(shell, req, "path");
    // `append` defaults to false and `create` to true, so a call with neither replaces the file,
    // or creates it when it is missing.
    write_whole_file(path, arg<std::string>(req, "contents"), opt_arg<bool>(req, "append").value_or(false),
                     opt_arg<bool>(req, "create").value_or(true));
    return nullptr;
  }

  Json replace_text_file(Shell& shell, const IpcRequest& req) {
    const fs::path path = checked_path(shell, req, "path");
    // Unlike write_text_file, this goes through replace_whole_file. That writes a new temporary
    // file, syncs it, renames it over the path and syncs the folder.
    replace_whole_file(path, arg<std::string>(req, "contents"));
    return nullptr;
  }

  FsScope scope_;
  // Only `read_text_file_lines_next` and shutdown remove entries; readers that are never read to
  // the end stay open until shutdown.
  std::map<std::int64_t, LineReader> readers_;
  std::int64_t next_rid_ = 1;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace kerbelle::plugins
