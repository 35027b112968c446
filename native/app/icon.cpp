#include <array>
#include <cstdint>

#include "kerbelle/app/context.hpp"
#include "kerbelle/app/icon_drawing.hpp"

namespace kerbelle::app {

namespace {

constexpr int icon_size = icon_drawing::grid;

constexpr std::array<std::uint8_t, icon_size * icon_size * 4> draw_window_icon() {
  std::array<std::uint8_t, icon_size * icon_size * 4> out{};
  icon_drawing::draw(icon_size, 1, out.data());
  return out;
}

// Drawn by the compiler: the bytes sit in read-only data and are used in place.
constexpr auto icon_pixels = draw_window_icon();

}  // namespace

shell::Icon window_icon() { return shell::Icon{icon_size, icon_size, icon_pixels}; }

}  // namespace kerbelle::app
