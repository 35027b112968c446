#pragma once
// Ownership of GLib references in C++ scopes.
#include <glib-object.h>

#include <memory>
#include <string>

namespace kerbelle::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

inline std::string error_text(const GError* e, const char* fallback = "unknown error") {
  return e && e->message ? e->message : fallback;
}

}  // namespace kerbelle::gtk
