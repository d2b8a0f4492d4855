/*
 * Checks what the save dialog is offered: a file name chosen by the VANTORQ_EDITION environment
 * variable, and xlsx as the only type.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures/export_harness.h"

using namespace vantorq::testing;

TEST(ExportEdition, ProposesTheEditionsNameAndTheOneFileType) {
  const char* edition = std::getenv("VANTORQ_EDITION");
  // The null test comes first because std::string cannot be built from an unset variable.
  QString expected = edition && std::string(edition) == "supertotal" ? "Vantorq-Supertotal.xlsx" : "Vantorq.xlsx";
  ExportHarness h;
  h.run();  // cancelled
  ASSERT_EQ(h.dialogs.save_requests.size(), 1u);
  EXPECT_EQ(h.dialogs.save_requests[0].proposed_name, expected);
  EXPECT_EQ(h.dialogs.save_requests[0].filter, "Excel workbook (*.xlsx)");
  EXPECT_EQ(h.dialogs.save_requests[0].default_suffix, "xlsx");
}
