#pragma once
// Quarter turns and the reduction's sizes and resampling.
#include <optional>

#include "kerbelle/picture/picture.hpp"

namespace kerbelle::picture {

enum class Turn { none, half, quarter_clockwise, quarter_counter_clockwise };

// Mirrored orientations are turned as their unmirrored neighbours: 2 as 1,
// 4 as 3, 5 as 6 and 7 as 8.
Turn turn_for_orientation(std::optional<int> orientation);
bool swaps_sides(Turn turn);

Picture turned(Picture picture, Turn turn);

// Whether a picture stored as `stored` is resampled: wider than 827.
bool is_reduced(Size stored);

// The size written for a picture stored as `stored` and turned by `turn`:
// pictures at most 827 wide keep their (turned) size; wider ones fit a box
// 827 wide whose height follows the stored size.
Size reduced_size(Size stored, Turn turn);

// Resampled with the triangle filter to exactly `size`.
Picture resized(const Picture& picture, Size size);

}  // namespace kerbelle::picture
