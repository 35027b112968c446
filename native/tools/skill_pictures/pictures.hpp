#pragma once
#include <string_view>
#include <vector>

#include "draw.hpp"

namespace kerbelle::skill_pictures {

inline constexpr int kSide = 1024;

struct SkillPicture {
  std::string_view file;  // the catalogue's url
  int background;         // 0xRRGGBB, light
  void (*draw)(const Pen&);
};

const std::vector<SkillPicture>& skill_pictures();

}  // namespace kerbelle::skill_pictures
