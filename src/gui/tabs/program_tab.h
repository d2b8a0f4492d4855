#pragma once
// The Program tab: month/week/day pickers, the week's bodyweight, the
// body-fat reminder and the workout editor with its actions.

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/shared_values.h"
#include "vantorq/program.h"
#include "vantorq/tracking.h"
#include "vantorq/workout.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QToolButton;

namespace vantorq::gui {

class WorkoutEditor;

// The training day (week, day index) that is `today`, else the next one,
// looking from `week` up to `weeks_ahead` weeks further; none when all of
// those have passed.
std::optional<std::pair<int, int>> next_training_day(const std::vector<Session>& sessions, const Date& start,
                                                     const Date& today, int week, int weeks_ahead);
class RestTimerBar;

class ProgramTab : public QWidget {
 public:
  ProgramTab(SharedValues& values, Store& store, const std::vector<Session>& sessions, QWidget* parent = nullptr);

  void refresh(const std::vector<LogEntry>& entries, bool rebuild);

  int day() const { return day_; }
  void set_day(int day);  // as a click on a day button: selects it and refreshes
  // The previous (-1) or next (+1) training day, across weeks (Alt+Left / Alt+Right).
  void step_day(int delta);
  bool dirty() const { return dirty_; }
  std::optional<std::pair<int, int>> shown() const { return wo_key_; }
  WorkoutEditor* editor() const { return editor_; }
  RestTimerBar* rest_bar() const { return rest_bar_; }

  void pick_month(int month);
  // "This week": today's training day, or the next one.
  void today();
  void save_week_bw();
  void add_set(std::size_t block);
  void mark_all_done();
  void reset_workout();
  // The record lines of the save (one per exercise, only for sets the save
  // made new), or nothing when nothing was saved.
  std::optional<std::vector<std::string>> save_workout(bool quiet = false);
  // Saves unsaved edits quietly (the window's close).
  void autosave();

  Settings cfg() const;

 protected:
  // Shown (a tab switch, Ctrl+2): the keyboard lands in the editor.
  void showEvent(QShowEvent* event) override;

 private:
  void sync_pickers();
  // Shows today's training day, or the next one of this week (of the next
  // week too with `into_next_week`), without a refresh.
  void go_to_today(bool into_next_week);
  void set_dirty(bool flag);
  // The rest after ticking a row Done.
  void start_rest(std::size_t block, std::size_t row);
  // keep_place: the same session is drawn again, so the editor keeps its scroll position.
  void render(const std::vector<WorkoutBlock>& blocks, bool keep_place);
  // True when the editor already shows exactly these blocks.
  bool shows(const std::vector<WorkoutBlock>& blocks) const;

  // The tab's rows, top to bottom, each with its own events.
  QLayout* build_navigation();
  QLayout* build_day_selector();
  QLayout* build_actions();
  // The hint shows while there is no status and no rest.
  void show_hint();
  void build_editor();
  void add_shortcuts();

  SharedValues& values_;
  Store& store_;
  const std::vector<Session>& sessions_;
  QStringList month_labels_;
  QComboBox* month_pick_ = nullptr;
  QComboBox* week_combo_ = nullptr;
  TextVar bw_week_;
  QLabel* bf_due_ = nullptr;
  QToolButton* day_buttons_[3] = {nullptr, nullptr, nullptr};
  QButtonGroup* day_group_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* hint_ = nullptr;

 public:
  QLabel* status() const { return status_; }

 private:
  WorkoutEditor* editor_ = nullptr;
  RestTimerBar* rest_bar_ = nullptr;
  int day_ = 0;
  std::optional<std::pair<int, int>> wo_key_;
  bool dirty_ = false;
  bool status_sticky_ = false;  // the status holds a quiet save's record note
};

}  // namespace vantorq::gui
