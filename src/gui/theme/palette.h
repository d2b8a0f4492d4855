#pragma once
// The window's colours: the palette the theme is built from, the charts'
// series colours and the few fixed colours of texts and borders.

#include <array>

namespace vantorq::gui {

struct Palette {
  const char* purple = "#4A1942";
  const char* purple_dark = "#2E0C28";
  const char* gold = "#C9A227";
  const char* gold_light = "#F2D675";
  const char* crimson = "#8B1A1A";
  const char* ivory = "#F6EFDE";
  const char* parchment = "#EDE3CF";
  const char* ink = "#2B1B24";
  const char* field = "#FFF8E1";
};
inline constexpr Palette BYZ{};

// Series colours of the charts, indexed from 0.
inline constexpr std::array<const char*, 6> COLORS = {"#4A1942", "#8B1A1A", "#B8860B", "#1F6F5C", "#7B4FA0", "#5A5A5A"};
inline constexpr const char* GREY = "#666";           // hints, status texts, set targets
inline constexpr const char* BROWN = "#6b5a45";       // explanatory notes
inline constexpr const char* WARN_RED = "#B00020";    // body-fat-due warning
inline constexpr const char* PLYO_GREEN = "#1F6F5C";  // names of plyometric exercises
// Borders of entry fields, drop-downs and spin boxes: a darker gold than the
// frames', so a field stands out from the parchment (at least 3:1).
inline constexpr const char* FIELD_BORDER = "#8B6B0B";
inline constexpr const char* FOCUS_RING = "#8B1A1A";     // the focused Done box's ring (crimson)
inline constexpr const char* DISABLED_FILL = "#D8CCB4";  // a button that can't be pressed now
inline constexpr const char* DISABLED_TEXT = "#6E6260";
inline constexpr const char* REST_OVER = "#1F6F5C";  // the rest countdown at zero
}  // namespace vantorq::gui
