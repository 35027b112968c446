/*
 * The os plugin as a command table. Four commands return fixed strings. The others query the
 * system on every call: arch through uname, plus the hostname, the locale from the environment,
 * and the version from /etc/os-release. System call failures throw `std::system_error` with errno.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "../registry/command_table.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "os_info.hpp"

namespace kerbelle::plugins {
namespace {

using shell::IpcRequest;
using shell::Json;
using shell::Shell;

utsname system_name() {
  utsname u{};
  if (::uname(&u) != 0) throw std::system_error(errno, std::generic_category(), "uname");
  return u;
}

Json hostname() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps the last byte zero, so the name stays terminated
  // even if it is truncated.
  if (::gethostname(name, sizeof name - 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "gethostname");
  }
  return std::string(name);
}

// The language the user reads, by the usual precedence of the locale variables.
Json locale() {
  // The first variable that is set and non-empty decides. With LC_ALL=C and LANG=fr_FR.UTF-8 the
  // answer is null, and LANG is not consulted.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) {
      if (auto tag = locale_tag(value)) return *tag;
      return nullptr;
    }
  }
  return nullptr;
}

Json version() {
  // A missing or unreadable file leaves the text empty, which falls back to the kernel release
  // from uname.
  std::ifstream in("/etc/os-release");
  std::stringstream text;
  text << in.rdbuf();
  if (auto v = os_release_version(text.str())) return *v;
  return std::string(system_name().release);
}

CommandMap commands() {
  // Captures the string by value, so each fixed command keeps returning that string.
  auto fixed = [](const std::string& value) -> CommandFn {
    return [value](Shell&, const IpcRequest&) -> Json { return value; };
  };
  return {
      {"platform", fixed("linux")},
      {"os_type", fixed("linux")},
      {"family", fixed("unix")},
      {"exe_extension", fixed("")},
      {"arch", [](Shell&, const IpcRequest&) -> Json { return std::string(system_name().machine); }},
      {"hostname", [](Shell&, const IpcRequest&) { return hostname(); }},
      {"locale", [](Shell&, const IpcRequest&) { return locale(); }},
      {"version", [](Shell&, const IpcRequest&) { return version(); }},
  };
}

}  // namespace

std::unique_ptr<shell::Plugin> make_os_plugin() { return std::make_unique<TablePlugin>("os", commands()); }

}  // namespace kerbelle::plugins
