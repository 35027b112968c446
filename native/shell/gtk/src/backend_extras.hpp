#pragma once
// What a build may add to the backend beside the program's own wiring. The
// product adds nothing (no_extras/); a build with KERBELLE_BUILD_BENCH adds
// the benchmarks' scheme, floors and handler timings (bench/) when the
// environment asks for them. CMake compiles one of the two folders, so no
// source outside bench/ knows what they are.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

namespace kerbelle::gtk {

class GtkBackend;
struct NativeWindow;

class BackendExtras {
 public:
  BackendExtras() = default;
  BackendExtras(const BackendExtras&) = delete;
  BackendExtras& operator=(const BackendExtras&) = delete;
  virtual ~BackendExtras() = default;

  // The policy served with pages, made from the context's.
  virtual std::string page_csp(std::string_view csp) const = 0;
  // Once, on the web context just made, after the program's own schemes.
  virtual void add_schemes(GtkBackend& backend, WebKitWebContext* context) = 0;
  // A new window's script message handlers, in place of connect_ipc_messages
  // (the program's "kerbelle" handler included: handle_ipc_message).
  virtual void connect_handlers(GtkBackend& backend, NativeWindow& window,
                                WebKitUserContentManager* content) = 0;
};

// Null when the build or the environment adds nothing.
std::unique_ptr<BackendExtras> make_backend_extras();

}  // namespace kerbelle::gtk
