// A listing that prints nothing still counts and tells its diagnostics what
// a listing kept as text would.
#include "model/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "model/diagnostics.h"

namespace {

// The same lines, errors and fatal error on `listing`, reported to `diagnostics` as well.
void run_stage_lines(Listing &listing, Diagnostics &diagnostics) {
  for (int line = 0; line < 1000; ++line) listing.print("%4i:%s\n", line, "TANKS\tREAD\tTK{101}.TEMP\t=\t4\t3POLL");
  listing.text(" a line\n");
  listing.rule('-', 80);
  report(listing, &diagnostics, Diag::address_range, SourcePlace{SourcePlace::Kind::item_line, 2, 7, 8, {}},
         "ERROR %s ->Address %i out of range 0..65535\n", "T1", 70000);
  report(listing, &diagnostics, Diag::dataset_size, SourcePlace{}, "FATAL: Dataset %s exceeds maximum\n", "T1");
  listing.flush();
}

TEST(Listing, SilentListingKeepsCountsAndDiagnosticsButNoText) {
  std::string text;
  Listing kept(&text);
  Diagnostics kept_diagnostics;
  run_stage_lines(kept, kept_diagnostics);
  ASSERT_NE(text.find(" 999:TANKS"), std::string::npos);

  Listing silent = Listing::silent();
  Diagnostics diagnostics;
  run_stage_lines(silent, diagnostics);
  EXPECT_EQ(silent.error_count(), 2);
  EXPECT_EQ(silent.error_count(), kept.error_count());
  EXPECT_TRUE(silent.fatal_error());
  ASSERT_EQ(diagnostics.findings.size(), 2u);
  EXPECT_EQ(diagnostics.findings[0].message, "ERROR T1 ->Address 70000 out of range 0..65535");
  EXPECT_EQ(diagnostics.findings[0].place, (SourcePlace{SourcePlace::Kind::item_line, 2, 7, 8, {}}));
  EXPECT_EQ(diagnostics.findings[1].message, kept_diagnostics.findings[1].message);
}

}  // namespace
