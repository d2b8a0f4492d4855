/*
 * Turns style descriptions into the writer's format objects, one per distinct description, and
 * supplies the named styles and the phase fills. A lookup tries a four-slot ring of recent styles,
 * then the hash map, and only then adds a format to the workbook. Cells with equal styles share
 * one pointer, so changing a returned format would change them all. The formats belong to the
 * workbook and must not be used after it is closed.
 */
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

}  // namespace

std::optional<std::uint32_t> phase_fill(std::string_view phase) {
  // The match is exact and case-sensitive: "Deload" gives 0xE6E2DA, "deload" gives nullopt.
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

// Every cell asks for its format, so the lookup formats and allocates nothing.
std::size_t Styles::Hash::operator()(const Style& s) const noexcept {
  std::size_t h = std::hash<std::string>{}(s.num_format);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  // The flags and alignments get separate bits, so no two combinations collide here: bold, wrapped
  // and centred across gives 1 + 16 + (2 << 5) = 81. A field added to Style should be mixed in
  // too, or styles differing only in it share a hash.
  mix(static_cast<std::size_t>(s.bold) | static_cast<std::size_t>(s.italic) << 1 |
      static_cast<std::size_t>(s.underline) << 2 | static_cast<std::size_t>(s.box) << 3 |
      static_cast<std::size_t>(s.wrap) << 4 | static_cast<std::size_t>(s.halign) << 5 |
      static_cast<std::size_t>(s.valign) << 8);
  mix(std::hash<double>{}(s.size));
  // 0x1000000 lies just above the largest 24-bit colour, so an unset colour hashes differently
  // from black, which is 0.
  mix(s.color ? *s.color : 0x1000000U);
  mix(s.fill ? *s.fill : 0x1000000U);
  return h;
}

lxw_format* Styles::get(const Style& s) {
  // The plain style has no format (nullptr); every entry starts as it.
  for (const auto& [style, format] : recent_)
    if (style == s) return format;
  // Overwrites the oldest slot in turn (0, 1, 2, 3, 0), whatever was used since.
  auto remember = [this, &s](lxw_format* f) {
    recent_[next_recent_] = {s, f};
    next_recent_ = (next_recent_ + 1) % recent_.size();
    return f;
  };
  auto it = cache_.find(s);
  if (it != cache_.end()) return remember(it->second);
  static const Style plain{};
  if (s == plain) return remember(nullptr);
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
    case HAlign::left:
      format_set_align(f, LXW_ALIGN_LEFT);
      break;
    case HAlign::center:
      format_set_align(f, LXW_ALIGN_CENTER);
      break;
    case HAlign::right:
      format_set_align(f, LXW_ALIGN_RIGHT);
      break;
    case HAlign::none:
      break;
  }
  // The writer keeps horizontal and vertical alignment apart, so this call does not undo the one
  // above.
  if (s.valign == VAlign::center) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  if (s.wrap) format_set_text_wrap(f);
  if (!s.num_format.empty()) format_set_num_format(f, s.num_format.c_str());
  cache_.emplace(s, f);
  return remember(f);
}

}  // namespace vantorq::excel
