#pragma once
// Recalculating a workbook with LibreOffice headless: one conversion into a
// temporary folder with a fresh profile; the result is read back with Xlsx.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/test_excel_xlsx.h"
#include "support/temp_dir.h"

namespace vantorq::testing {

// The recalculated copy of `workbook`, written under `work`.
inline std::filesystem::path recalculate(const std::filesystem::path& workbook, const std::filesystem::path& work) {
  const auto out = work / "recalculated";
  const std::string cmd = "soffice -env:UserInstallation=file://" + (work / "profile").string() +
                          " --headless --norestore --convert-to xlsx --outdir '" + out.string() + "' '" +
                          workbook.string() + "' >/dev/null 2>&1";
  CommandResult r = run_command(cmd);
  const auto result = out / workbook.filename();
  if (r.code != 0 || !std::filesystem::exists(result))
    throw std::runtime_error("LibreOffice could not convert the workbook (exit " + std::to_string(r.code) + ")");
  return result;
}

// Number in a computed cell; NaN when the cell holds no number.
inline double num(const XSheet& s, const std::string& ref) {
  const XCell& c = s.at(ref);
  if (c.type != "n" || c.value.empty()) return std::nan("");
  return std::stod(c.value);
}

// Text of a computed cell ("" for an empty text result or an empty cell).
inline std::string text(const XSheet& s, const std::string& ref) { return s.at(ref).value; }

}  // namespace vantorq::testing
