#pragma once
// Which OpenGL renderer this display offers, to decide whether the web views
// should composite with it: on a software renderer (a machine without a GPU,
// a virtual display) compositing costs seconds before the first frame, where
// painting on the CPU costs a fraction of that.
#include <optional>
#include <string>
#include <string_view>

namespace kerbelle::gtk {

// GL_RENDERER of an OpenGL ES context on the default display; none when the
// display offers no usable GL at all.
std::optional<std::string> gl_renderer();

// Whether `renderer` names a renderer that runs on the CPU (llvmpipe, softpipe, swrast...).
bool is_software_renderer(std::string_view renderer);

}  // namespace kerbelle::gtk
