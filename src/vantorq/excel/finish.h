#pragma once
// The finishing pass over a saved workbook: formulas lose their cached
// results so every application computes them on open, the charts that need a
// second value axis get it, validations of one rule are joined, and font
// records list their children in schema order (part_finisher.h applies them
// to a workbook's parts).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorq::excel {

// A chart series to move onto its own value axis at the right side.
struct SecondAxis {
  std::string series_ref;  // the series name reference as written, e.g. Progress!$G$3
  int axis_id = 0;         // 200, 300
  std::string title;
};

// Removes what an export to `target` that was killed midway left beside it:
// "{target}.part" (the writer's file), "{target}.tmp" and "{target}.tmp.*"
// (the finishing pass and its ZIP library). Other files are never touched.
void clear_stale_files(const std::filesystem::path& target);

// Font children in schema order (b, i, strike, ..., scheme); unknown tags last.
std::string order_fonts(std::string_view styles_xml);
// Marks every chart axis as not deleted, so every viewer draws it.
std::string show_axes(std::string_view chart_xml);
// Drops the cached "<v>0</v>" result after every formula.
std::string drop_cached_results(std::string_view sheet_xml);
void drop_cached_results_in_place(std::string& sheet_xml);
// Joins consecutive data validations that differ only in their cells.
std::string join_validations(std::string_view sheet_xml);
void join_validations_in_place(std::string& sheet_xml);
// Moves the series named by `axis.series_ref` into a second line chart with
// its own value axis; the text is returned unchanged when the series is absent.
std::string add_second_axis(std::string_view chart_xml, const SecondAxis& axis);

}  // namespace vantorq::excel
