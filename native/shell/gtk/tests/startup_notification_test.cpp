// A later start's id completes its launcher's sequence on X11: the launcher
// hears "remove" for it, and the window carries it for the window manager.
#include <algorithm>
#include <memory>
#include <string>

#include "gtk_shell_fixture.hpp"

// After GoogleTest: Xlib's macros (None, Bool) would rename its names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kerbelle::gtk::testing {
namespace {

// What a launcher hears on the root window: the startup-notification messages,
// each sent as a run of 20-byte client messages ending at a zero byte.
class StartupListener {
 public:
  StartupListener() : display_(XOpenDisplay(nullptr), XCloseDisplay) {
    if (!display_) return;
    begin_ = XInternAtom(display_.get(), "_NET_STARTUP_INFO_BEGIN", False);
    more_ = XInternAtom(display_.get(), "_NET_STARTUP_INFO", False);
    XSelectInput(display_.get(), DefaultRootWindow(display_.get()), PropertyChangeMask);
    XSync(display_.get(), False);
  }
  bool ready() const { return display_ != nullptr; }

  // The messages received so far, whole.
  const std::vector<std::string>& messages() {
    while (XPending(display_.get()) > 0) {
      XEvent event;
      XNextEvent(display_.get(), &event);
      if (event.type != ClientMessage || event.xclient.format != 8) continue;
      if (event.xclient.message_type == begin_) partial_.clear();
      if (event.xclient.message_type != begin_ && event.xclient.message_type != more_) continue;
      for (const char c : event.xclient.data.b) {
        if (c == '\0') {
          messages_.push_back(partial_);
          partial_.clear();
          break;
        }
        partial_ += c;
      }
    }
    return messages_;
  }

 private:
  std::unique_ptr<Display, int (*)(Display*)> display_;
  Atom begin_ = None, more_ = None;
  std::string partial_;
  std::vector<std::string> messages_;
};

std::string window_property(GtkWindow* window, const char* name) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, name, False), 0, 1024, False,
                         AnyPropertyType, &type, &format, &count, &left, &data) == Success &&
      data) {
    value.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return value;
}

TEST_F(GtkShellTest, ALaterStartsIdCompletesItsSequenceOnX11) {
  start({window("main")});
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "the display is not an X server";
  StartupListener launcher;
  ASSERT_TRUE(launcher.ready());
  GtkWindow* main = backend().window_by_label("main")->window;
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(main)); }));

  const auto heard = [&](const std::string& id) {
    const auto& all = launcher.messages();
    return std::find(all.begin(), all.end(), "remove: ID=\"" + id + "\"") != all.end();
  };
  // The ids carry the time of the click, which becomes the display's time of
  // the latest input: one from the past would keep later windows from the focus.
  const std::string click =
      "_TIME" + std::to_string(gdk_x11_get_server_time(gtk_widget_get_window(GTK_WIDGET(main))));
  // Each later start is completed, not only the first; the bare time is GTK's
  // way of passing a click's time, no launcher's sequence.
  for (const std::string& id : {click, "menu-7" + click, "menu-8" + click})
    backend().present_window("main", id);
  EXPECT_TRUE(pump_until([&] { return heard("menu-8" + click); }));
  EXPECT_TRUE(heard("menu-7" + click));
  EXPECT_FALSE(heard(click));
  EXPECT_EQ(window_property(main, "_NET_STARTUP_ID"), "menu-8" + click);
}

}  // namespace
}  // namespace kerbelle::gtk::testing
