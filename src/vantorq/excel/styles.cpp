#include "vantorq/excel/styles.h"

#include <array>
#include <cstdio>
#include <utility>

namespace vantorq::excel {

namespace {
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 8> PHASE_FILLS{{
    {"Baseline", 0xE4D9EC},
    {"Accumulation", 0xE3EFD9},
    {"Transmutation", 0xF7E6C4},
    {"Realization", 0xF2D0CC},
    {"Deload", 0xE6E2DA},
    {"Taper", 0xE4D9EC},
    {"Test", 0xF2D675},
    {"Transition", 0xDCEBEA},
}};

std::string key_of(const Style& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d%d%d|%g|%lx|%lx|%d|%d|%d|%d|", s.bold, s.italic, s.underline, s.size,
                s.color ? static_cast<unsigned long>(*s.color) : 0x1000000UL,
                s.fill ? static_cast<unsigned long>(*s.fill) : 0x1000000UL, s.box, static_cast<int>(s.halign),
                static_cast<int>(s.valign), s.wrap);
  return std::string(buf) + s.num_format;
}
}  // namespace

std::optional<std::uint32_t> phase_fill(std::string_view phase) {
  for (const auto& [name, fill] : PHASE_FILLS)
    if (name == phase) return fill;
  return std::nullopt;
}

Style header_style() {
  Style s;
  s.bold = true;
  s.color = HEADER_TEXT;
  s.fill = PURPLE;
  s.box = true;
  s.halign = HAlign::center;
  s.valign = VAlign::center;
  s.wrap = true;
  return s;
}
Style section_style() { return Style{}.b().sz(13).fg(PURPLE); }
Style step_style() { return Style{}.b().sz(14).fg(CRIMSON); }
Style link_style() {
  Style s = Style{}.b().fg(LINK_COLOR);
  s.underline = true;
  return s;
}
Style pr_style() { return Style{}.b().fg(CRIMSON); }

lxw_format* Styles::get(const Style& s) {
  static const std::string plain = key_of(Style{});
  const std::string key = key_of(s);
  if (key == plain) return nullptr;
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  lxw_format* f = workbook_add_format(wb_);
  if (s.bold) format_set_bold(f);
  if (s.italic) format_set_italic(f);
  if (s.underline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
  if (s.size > 0) format_set_font_size(f, s.size);
  if (s.color) format_set_font_color(f, *s.color);
  if (s.fill) {
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, *s.fill);
  }
  if (s.box) {
    format_set_border(f, LXW_BORDER_THIN);
    format_set_border_color(f, BORDER_COLOR);
  }
  switch (s.halign) {
    case HAlign::left: format_set_align(f, LXW_ALIGN_LEFT); break;
    case HAlign::center: format_set_align(f, LXW_ALIGN_CENTER); break;
    case HAlign::right: format_set_align(f, LXW_ALIGN_RIGHT); break;
    case HAlign::none: break;
  }
  if (s.valign == VAlign::center) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  if (s.wrap) format_set_text_wrap(f);
  if (!s.num_format.empty()) format_set_num_format(f, s.num_format.c_str());
  cache_.emplace(key, f);
  return f;
}

}  // namespace vantorq::excel
