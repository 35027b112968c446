#pragma once
// How web views paint on this display: with GPU compositing, or on the CPU
// when the display's OpenGL is a software renderer (or none). The program's
// windows and the start-up benchmark's reference window both take this one
// decision, so that they are compared painting the same way.
#include <optional>
#include <string>

typedef struct _WebKitSettings WebKitSettings;

namespace kerbelle::gtk {

struct Painting {
  std::optional<std::string> renderer;  // GL_RENDERER of the display, none without usable GL
  bool on_cpu = false;
};

// Asks the default display (GTK initialised) for its renderer and decides.
Painting painting_for_display();

// Sets a web view's settings to the decision.
void apply_painting(const Painting& painting, WebKitSettings* settings);

}  // namespace kerbelle::gtk
