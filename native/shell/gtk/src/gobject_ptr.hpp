#pragma once
// Ownership of GLib and GTK values in C++ scopes: one owning handle, named by
// the function that gives the value back.
#include <glib-object.h>

#include <memory>
#include <string>

namespace kerbelle::gtk {

template <class T, auto Release>
struct ReleaseWith {
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

// `Owned<GBytes, g_bytes_unref> bytes(g_bytes_new(...));`
template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<T, Release>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GCharPtr = Owned<char, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;

inline std::string error_text(const GError* e, const char* fallback = "unknown error") {
  return e && e->message ? e->message : fallback;
}

}  // namespace kerbelle::gtk
