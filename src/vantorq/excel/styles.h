#pragma once
// The workbook's palette, named styles and a cache that turns a style
// description into one writer format per distinct combination.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <xlsxwriter.h>

namespace vantorq::excel {

inline constexpr std::uint32_t PURPLE = 0x4A1942;
inline constexpr std::uint32_t GOLD = 0xC9A227;
inline constexpr std::uint32_t CRIMSON = 0x8B1A1A;
inline constexpr std::uint32_t IVORY = 0xF6EFDE;
inline constexpr std::uint32_t HEADER_TEXT = 0xF2D675;
inline constexpr std::uint32_t INPUT_COLOR = 0xFFF4CC;
inline constexpr std::uint32_t DAY_COLOR = 0xEDE3F0;
inline constexpr std::uint32_t LINK_COLOR = 0x5B2C83;
inline constexpr std::uint32_t BORDER_COLOR = 0xC8BBA0;
inline constexpr std::uint32_t GREEN = 0x2E7D32;
inline constexpr std::uint32_t GREY = 0x888888;

inline constexpr const char* HIDE_ZERO = "#,##0.#;-#,##0.#;\"\"";
inline constexpr const char* DATE_FMT = "yyyy-mm-dd";
inline constexpr const char* DAY_DATE_FMT = "ddd mmm d";
inline constexpr const char* WHOLE_FMT = "0";

// Fill of a plan phase; nullopt for an unknown phase name.
std::optional<std::uint32_t> phase_fill(std::string_view phase);

enum class HAlign : std::uint8_t { none, left, center, right };
enum class VAlign : std::uint8_t { none, center };

// One cell's look. Unset members keep the writer's defaults.
struct Style {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  double size = 0;                     // points; 0 = default
  std::optional<std::uint32_t> color;  // font colour
  std::optional<std::uint32_t> fill;   // solid fill
  bool box = false;                    // thin border on all four sides
  HAlign halign = HAlign::none;
  VAlign valign = VAlign::none;
  bool wrap = false;
  std::string num_format;

  Style& b() {
    bold = true;
    return *this;
  }
  Style& i() {
    italic = true;
    return *this;
  }
  Style& sz(double s) {
    size = s;
    return *this;
  }
  Style& fg(std::uint32_t c) {
    color = c;
    return *this;
  }
  Style& bg(std::uint32_t c) {
    fill = c;
    return *this;
  }
  Style& boxed() {
    box = true;
    return *this;
  }
  Style& center() {
    halign = HAlign::center;
    return *this;
  }
  Style& right() {
    halign = HAlign::right;
    return *this;
  }
  Style& fmt(std::string f) {
    num_format = std::move(f);
    return *this;
  }

  bool operator==(const Style&) const = default;
};

// Named styles.
Style header_style();   // HEADER_FILL, HEADER_FONT, BOX, centred both ways, wrapped
Style section_style();  // SECTION_FONT
Style step_style();     // STEP_FONT
Style link_style();     // LINK_FONT
Style pr_style();       // PR_FONT

class Styles {
 public:
  explicit Styles(lxw_workbook* wb) : wb_(wb) {}
  // The format for a style; nullptr for the plain default style.
  lxw_format* get(const Style& s);

 private:
  struct Hash {
    std::size_t operator()(const Style& s) const noexcept;
  };
  lxw_workbook* wb_;
  std::unordered_map<Style, lxw_format*, Hash> cache_;
  // The styles asked for last: the cells of a row mostly share a few.
  std::array<std::pair<Style, lxw_format*>, 4> recent_{};
  std::size_t next_recent_ = 0;
};

}  // namespace vantorq::excel
