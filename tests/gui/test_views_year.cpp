#include <gtest/gtest.h>
#include <algorithm>

#include <QDir>
#include <QImage>

#include "fixtures/views_harness.h"
#include "fixtures/year_of_training.h"

using namespace vantorq;
using namespace vantorq::testing;

namespace {

// Screenshots go to VANTORQ_SCREENSHOTS when it is set (for looking at them), else to the temp folder.
QString shot_dir(const TempDir& tmp) {
  const char* dir = std::getenv("VANTORQ_SCREENSHOTS");
  QString out = dir && *dir ? QString(dir) : QString::fromStdString(tmp.path().string());
  QDir().mkpath(out);
  return out;
}

}  // namespace

TEST(YearOfTraining, TabsShowAFullYear) {
  ViewsHarness h("2025-01-06", [](Store& s) { log_year(s, {day("2025-01-06"), 52}); });
  h.fixed.set_today(day("2026-01-10"));

  // Every main lift has a history running through the year, ending higher than it began.
  const auto& lifts = h.progress->lift_chart()->series();
  ASSERT_EQ(lifts.size(), 5u);  // four main lifts and the bodyweight
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_GE(lifts[i].points.size(), 40u) << lifts[i].label;
    EXPECT_GT(lifts[i].points.back().value, lifts[i].points.front().value) << lifts[i].label;
  }
  EXPECT_EQ(lifts[4].points.size(), 53u);

  // The PR table lists the logged movements in catalogue order, the custom one last.
  auto rows = cells(h.find<QTreeWidget>("pr_tree"));
  ASSERT_GT(rows.size(), 20u);
  EXPECT_EQ(rows.back()[0], "Sled Push");
  EXPECT_EQ(rows.back()[1], "custom");
  EXPECT_EQ(cells(h.body->bw_tree()).size(), 53u);
  // The Log lists the sets done (its default filter).
  const auto all = h.store->lifts();
  EXPECT_EQ(h.find<QTreeView>("log_tree")->model()->rowCount(),
            std::count_if(all.begin(), all.end(), [](const LogEntry& e) { return e.done; }));

  QString dir = shot_dir(h.tmp);
  for (QWidget* tab : std::initializer_list<QWidget*>{h.progress, h.prs, h.body, h.log}) {
    tab->setParent(nullptr);
    tab->resize(1164, 640);
    tab->show();
    QImage img = tab->grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(dir + "/" + tab->objectName() + ".png"));
    tab->setParent(h.window.get());
  }
}
