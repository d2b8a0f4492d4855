/*
 * Shows one planned session at a time in an editor and saves what the lifter changed. The shared
 * week and this tab's day_ say which session is wanted, while wo_key_ says which one the editor
 * holds. The navigation methods change the first two and ask for a refresh, and refresh() compares
 * them with wo_key_, quietly saves unsaved edits of the old session and then loads the new one.
 * Edits set dirty_, which also keeps an ordinary refresh from overwriting them. Changes to the
 * store are made as undoable steps.
 */
#include "gui/tabs/program_tab.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/app.h"
#include "gui/editor/record_news.h"
#include "gui/editor/rest_timer_bar.h"
#include "gui/editor/workout_editor.h"
#include "gui/theme/palette.h"
#include "gui/theme/theme.h"
#include "gui/undo/change_undo.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/reflow.h"
#include "vantorq/clock.h"
#include "vantorq/gym_settings.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// English names whatever the system language: 5 March 2025 gives "Wed Mar 05".
QString short_date(const Date& d) {
  QDate q(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
          static_cast<int>(static_cast<unsigned>(d.day())));
  return QLocale(QLocale::English).toString(q, "ddd MMM dd");
}

}  // namespace

ProgramTab::ProgramTab(SharedValues& values, Store& store, const std::vector<Session>& sessions, QWidget* parent)
    : QWidget(parent), values_(values), store_(store), sessions_(sessions) {
  setObjectName("program_tab");
  // Month 0 is included, so a label's position is its month number. sync_pickers() and
  // pick_month() use the picker's index as the month because of this.
  for (int m = 0; m <= MONTHS; ++m) month_labels_ << qs(month_label(m));

  auto* col = tab_column(this, 4);
  col->addLayout(build_navigation());
  col->addLayout(build_day_selector());
  col->addLayout(build_actions());
  col->addSpacing(2);
  build_editor();
  col->addWidget(editor_, 1);
  add_shortcuts();

  values_.week.observe_while(this, [this](const QString&) { sync_pickers(); });
  // Opens on today's training day, or the next one.
  go_to_today(true);
  // Fills the week picker for the first time, even if setting the week above did not notify the
  // observer.
  sync_pickers();
}

// Month and week pickers, "This week", and the week's bodyweight; they wrap
// onto a second line on a narrow window.
QLayout* ProgramTab::build_navigation() {
  auto* nav = new FlowLayout(nullptr, 4, 4);
  month_pick_ = new QComboBox(this);
  month_pick_->setObjectName("month_pick");
  month_pick_->addItems(month_labels_);
  month_pick_->setFixedWidth(width_for_chars(month_pick_, 30, 24));
  nav->add_group({new QLabel("Month", this), month_pick_});
  week_combo_ = new QComboBox(this);
  week_combo_->setObjectName("week_combo");
  week_combo_->setFixedWidth(width_for_chars(week_combo_, 34, 24));
  auto* this_week = new QPushButton("This week", this);
  this_week->setObjectName("this_week");
  nav->add_gap(6);
  nav->add_group({new QLabel("Week", this), week_combo_});
  nav->add_group({this_week});
  auto* bw = new QLineEdit(this);
  bw->setObjectName("bw_week");
  bw->setFixedWidth(width_for_chars(bw, 8, 24));
  bind(bw, bw_week_);
  auto* save_bw = new QPushButton("Save", this);
  save_bw->setObjectName("save_bw");
  nav->add_gap(12);
  nav->add_group({new QLabel("Bodyweight this week", this), bw, save_bw});

  // Both pickers listen to activated, which Qt sends only when the user chooses an entry. Index
  // changes made by sync_pickers() therefore don't come back as a choice.
  connect(month_pick_, &QComboBox::activated, this, [this](int m) { pick_month(m); });
  connect(week_combo_, &QComboBox::activated, this, [this](int i) {
    values_.week.set(week_combo_->itemText(i));
    values_.refresh(false);
  });
  connect(this_week, &QPushButton::clicked, this, [this] { today(); });
  connect(save_bw, &QPushButton::clicked, this, [this] { save_week_bw(); });
  connect(bw, &QLineEdit::returnPressed, this, [this] { save_week_bw(); });
  return nav;
}

// The three training days of the week shown, and the body-fat reminder in a
// week that is due one.
QLayout* ProgramTab::build_day_selector() {
  auto* days = new FlowLayout(nullptr, 4, 4);
  day_group_ = new QButtonGroup(this);
  day_group_->setExclusive(true);
  for (int i = 0; i < 3; ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString("day%1").arg(i));
    b->setCheckable(true);
    set_button_padding(b, 6, 3);
    // The button's id in the group is its day index, 0 to 2, which set_day() receives on a click.
    day_group_->addButton(b, i);
    days->addWidget(b);
    day_buttons_[i] = b;
  }
  day_buttons_[0]->setChecked(true);
  bf_due_ = new QLabel(this);
  bf_due_->setObjectName("bf_due");
  set_text_look(bf_due_, WARN_RED, 10, true);
  days->add_gap(8);
  days->addWidget(bf_due_);
  // idClicked is not sent by setChecked(), so code can check a day button without starting another
  // set_day().
  connect(day_group_, &QButtonGroup::idClicked, this, [this](int id) { set_day(id); });
  return days;
}

// Save, mark all done, reset, the status text (the hint while there is
// none) and the rest countdown while one runs; they wrap on a narrow window.
QLayout* ProgramTab::build_actions() {
  auto* actions = new FlowLayout(nullptr, 6, 4);
  auto* save = new QPushButton("Save workout", this);
  save->setObjectName("save_workout");
  save->setToolTip("Ctrl+S");
  auto* mark = new QPushButton("Mark all done as prescribed", this);
  mark->setObjectName("mark_all_done");
  auto* reset = new QPushButton("Reset to prescribed", this);
  reset->setObjectName("reset_workout");
  status_ = new QLabel(this);
  status_->setObjectName("wo_status");
  status_->setWordWrap(true);
  status_->setMaximumWidth(560);
  set_text_look(status_, GREY);
  set_label_padding(status_, 6, 0, 6, 0);
  hint_ = new QLabel("Pre-filled with the plan: change what differed, tick Done, then Save workout.", this);
  hint_->setObjectName("wo_hint");
  hint_->setToolTip(
      "Every set is pre-filled with the plan. Change anything that differed, tick Done for each set you "
      "completed, then Save workout.");
  set_text_look(hint_, GREY);
  set_label_padding(hint_, 6, 0, 6, 0);
  rest_bar_ = new RestTimerBar(values_.window ? values_.window : this, this);
  // The hint gives way to the countdown, so it is worked out again whenever the bar appears or
  // goes.
  rest_bar_->on_visible = [this](bool) { show_hint(); };
  actions->add_group({save});
  actions->add_group({mark});
  actions->add_group({reset});
  actions->add_group({status_});
  actions->add_group({hint_});
  actions->add_group({rest_bar_});
  connect(save, &QPushButton::clicked, this, [this] { save_workout(false); });
  connect(mark, &QPushButton::clicked, this, [this] { mark_all_done(); });
  connect(reset, &QPushButton::clicked, this, [this] { reset_workout(); });
  return actions;
}

// Must follow each change of the status text: the status shows when it has text, and the hint only
// when there is neither text nor a countdown. Asking for visibility relative to this tab gives the
// right answer even while the tab itself is hidden.
void ProgramTab::show_hint() {
  status_->setVisible(!status_->text().isEmpty());
  hint_->setVisible(status_->text().isEmpty() && !rest_bar_->isVisibleTo(this));
}

void ProgramTab::build_editor() {
  editor_ = new WorkoutEditor(this);
  // The editor reports back through these functions: an edit marks the session unsaved, and
  // ticking Done starts the rest for that block and row.
  editor_->on_edit = [this] { set_dirty(true); };
  editor_->on_add_set = [this](std::size_t bi) { add_set(bi); };
  editor_->on_done = [this](std::size_t bi, std::size_t k) { start_rest(bi, k); };
}

// Alt+Left / Alt+Right go to the previous and next training day while the
// tab is shown, wherever the focus is (also on the tab bar right after Ctrl+2).
// Ctrl+S is the window's (it saves the workout from any tab).
void ProgramTab::add_shortcuts() {
  for (const auto& [key, step] : {std::pair{Qt::Key_Left, -1}, std::pair{Qt::Key_Right, 1}}) {
    // A plain copy for the lambda, since capturing a structured binding is not allowed before
    // C++20.
    const int delta = step;
    auto* sc = new QShortcut(QKeySequence(Qt::ALT | key), this);
    sc->setContext(Qt::WindowShortcut);
    connect(sc, &QShortcut::activated, this, [this, delta] {
      // A window-wide shortcut also fires while another tab is in front, where the day must not
      // change.
      if (isVisible()) step_day(delta);
    });
  }
}

// Put together anew for each call, so the model and the save work with the values as they are now.
Settings ProgramTab::cfg() const {
  Settings s;
  s.start = values_.start_date();
  s.unit = values_.unit().toStdString();
  s.increment = values_.increment_value();
  s.height = values_.height_value();
  s.history_before = parse_date(store_.get("history_before", ""));
  return s;
}

void ProgramTab::sync_pickers() {
  if (!week_combo_) return;
  const int week = values_.week_no();
  const int month = month_of(week);
  month_pick_->setCurrentIndex(month);
  QStringList labels;
  for (int w : month_weeks(month)) labels << values_.week_labels.value(w);
  // Clearing and refilling moves the current index several times; the blocker keeps those steps
  // from being sent as signals.
  QSignalBlocker block(week_combo_);
  week_combo_->clear();
  week_combo_->addItems(labels);
  // A label not found gives -1, which leaves the picker with nothing selected.
  week_combo_->setCurrentIndex(static_cast<int>(labels.indexOf(values_.week.get())));
}

void ProgramTab::pick_month(int month) {
  if (month < 0 || month > MONTHS) return;
  // Choosing the month already shown keeps the week; without this it would jump to the month's
  // first week.
  if (month_of(values_.week_no()) == month) return;
  values_.week.set(values_.week_labels.value(month_weeks(month).front()));
  values_.refresh(false);
}

// Changes only the wanted day. The refresh then finds that wo_key_ differs, saves pending edits of
// the old day and draws the new one.
void ProgramTab::set_day(int day) {
  day_ = day;
  if (day_buttons_[day] && !day_buttons_[day]->isChecked()) day_buttons_[day]->setChecked(true);
  values_.refresh(false);
}

void ProgramTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // After the tab switch's refresh has drawn the session.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Checked when the queued call runs, since the tab may have been left by then. If a field
        // in this tab already has the focus, it keeps it.
        if (isVisible() && !isAncestorOf(QApplication::focusWidget())) editor_->focus_first_open();
      },
      Qt::QueuedConnection);
}

// Expects a step of -1 or 1. From week 3, day 2, a step forward leads to week 4, day 0. Stepping
// back from the first day of week 0 or forward from the last day of week WEEKS does nothing.
void ProgramTab::step_day(int delta) {
  int week = values_.week_no();
  int day = day_ + delta;
  if (day < 0) {
    if (week == 0) return;
    --week;
    day = 2;
  } else if (day > 2) {
    if (week == WEEKS) return;
    ++week;
    day = 0;
  }
  FocusKeeper keep;
  // Day and week are both set before the one refresh, so it sees the finished move.
  day_ = day;
  day_buttons_[day]->setChecked(true);
  if (week != values_.week_no()) values_.week.set(values_.week_labels.value(week));
  values_.refresh(false);
}

// Returns week and day index of the first session dated today or later, in list order within a
// week. With sessions on Monday, Wednesday and Friday, a Thursday gives Friday. A Saturday gives
// nothing for weeks_ahead 0 and the next Monday for 1. Weeks past WEEKS are not searched.
std::optional<std::pair<int, int>> next_training_day(const std::vector<Session>& sessions, const Date& start,
                                                     const Date& today, int week, int weeks_ahead) {
  // Today's session, else the next one: later this week (or in the weeks after).
  for (int w = week; w <= std::min(week + weeks_ahead, WEEKS); ++w)
    for (const Session& s : sessions)
      if (s.week == w && days_between(today, s.date(start)) >= 0) return std::pair{w, s.day_index};
  return std::nullopt;
}

// Sets the day and the shared week but doesn't refresh; today() does that itself. The flag allows
// the search to run on into the following week.
void ProgramTab::go_to_today(bool into_next_week) {
  const int week = current_week(store_);
  const auto next =
      next_training_day(sessions_, values_.start_date(), vantorq::clock().today(), week, into_next_week ? 1 : 0);
  // Past the week's last session, "This week" keeps the day; the plan's end shows its last day.
  if (next) day_ = next->second;
  else if (into_next_week) day_ = 2;
  // Checked directly and not through set_day(), which would refresh before the week is set.
  day_buttons_[day_]->setChecked(true);
  values_.week.set(values_.week_labels.value(next ? next->first : week));
}

void ProgramTab::today() {
  // Saved first because current_week() works from the store, while the start date comes from the
  // shared values.
  values_.save_settings();
  go_to_today(false);
  values_.refresh(false);
}

// A field that can't be read as a number, an empty one included, removes the week's bodyweight
// instead of reporting an error.
void ProgramTab::save_week_bw() {
  const int week = values_.week_no();
  const auto weight = num(bw_week_.get());
  undoable_change(values_, store_, QString("Saved bodyweight of week %1").arg(week), {bodyweight_ref(week)}, [&] {
    if (weight) {
      // The weight is dated on the first day of its week: week 3 is the start date plus 14 days.
      store_.set_bodyweight(BodyWeight{week, add_days(values_.start_date(), 7 * (week - 1)), *weight});
    } else {
      store_.delete_bodyweight(week);
    }
  });
  // Comes before the status text, because a refresh that loads another session can clear that
  // line.
  values_.refresh(false);
  // Said where the lifter looks: the status line beside the actions.
  status_->setText(
      weight ? QString("Bodyweight of week %1 saved: %2 %3").arg(week).arg(qs(fmt_num(*weight)), values_.unit())
             : QString("Bodyweight of week %1 cleared").arg(week));
  show_hint();
}

void ProgramTab::start_rest(std::size_t block, std::size_t row) {
  const auto& blocks = editor_->blocks();
  // Positions from the editor are checked against its present blocks, and one that no longer fits
  // starts no rest.
  if (block >= blocks.size() || row >= blocks[block].rows.size()) return;
  std::optional<int> reps;
  // Reps are read from the field as typed. Without a usable number the rest starts with no count,
  // and the 1e6 limit keeps large values within an int.
  if (auto r = number(blocks[block].rows[row].reps->text().toStdString()); r && *r < 1e6) reps = static_cast<int>(*r);
  // The rest times are read from the store at every start, so newly saved ones count from the next
  // tick on.
  rest_bar_->start_for(blocks[block].block.p.exercise, reps, gym_settings(store_, values_.unit().toStdString()).rest);
}

// Clearing the flag leaves the status text alone, as it may hold the result of a save.
void ProgramTab::set_dirty(bool flag) {
  dirty_ = flag;
  if (flag) status_->setText("Unsaved changes - press Save workout");
  show_hint();
}

void ProgramTab::render(const std::vector<WorkoutBlock>& blocks, bool keep_place) {
  if (!keep_place) {
    editor_->render(blocks, values_.unit(), values_.height_unit(), false);
    return;
  }
  // The same session drawn anew: the field that had the cursor gets it back.
  FocusKeeper keep;
  editor_->render(blocks, values_.unit(), values_.height_unit(), true);
}

void ProgramTab::add_set(std::size_t block) {
  // Takes over what is typed on screen before the redraw; building from stored sets would lose
  // unsaved edits. The new row is not stored until the workout is saved.
  auto blocks = editor_->collect();
  if (block >= blocks.size()) return;
  vantorq::add_set(blocks, block);
  render(blocks, true);
  set_dirty(true);
  // Must follow the render, so that the focus goes to a field of the redrawn block, on its last
  // row.
  editor_->focus_weight(block, blocks[block].rows.size() - 1);
}

void ProgramTab::mark_all_done() {
  auto blocks = editor_->collect();
  vantorq::mark_all_done(blocks);
  // As in add_set(), the changed blocks are only drawn and marked unsaved.
  render(blocks, true);
  set_dirty(true);
}

void ProgramTab::reset_workout() {
  if (!wo_key_) return;
  // Replaces the rows on screen only. The stored session stays as it was until the next save,
  // which set_dirty() asks for.
  render(workout_model(store_, wo_key_->first, wo_key_->second, cfg(), false), true);
  set_dirty(true);
}

namespace {

// "{exercise} set {k}" of every row ticked Done with reps but without a usable weight.
std::vector<std::string> done_without_weight(const std::vector<WorkoutBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks)
    for (std::size_t k = 0; k < b.rows.size(); ++k) {
      const SetRow& r = b.rows[k];
      auto reps = number(r.reps);
      // Tests whether the weight reads as a number at all, not how large it is. Rows without at
      // least one rep are left out here, because the save reports them among its problems.
      if (r.done && reps && *reps >= 1 && !number(r.weight))
        out.push_back(b.p.exercise + " set " + std::to_string(k + 1));
    }
  return out;
}

QString lines_of(const std::vector<std::string>& items) {
  QStringList out;
  for (const auto& i : items) out << qs(i);
  return out.join("\n");
}

}  // namespace

// Stores the editor's session and returns its record lines, which may be an empty list. Nothing is
// returned when no session is loaded, the editor is empty or the change fails. A quiet save opens
// no message box from here, so it can run in the middle of a switch between sessions.
std::optional<std::vector<std::string>> ProgramTab::save_workout(bool quiet) {
  if (!wo_key_ || editor_->empty()) return std::nullopt;
  // The session comes from wo_key_, not from the pickers: when refresh() calls this, they already
  // name the next session while the editor still holds the old one.
  const auto [week, day] = *wo_key_;
  const std::vector<WorkoutBlock> blocks = editor_->collect();
  const std::vector<std::string> no_weight = done_without_weight(blocks);
  // Read before the save, so that the saved sets can be compared with what was stored until now.
  const std::vector<LogEntry> before = store_.workout(week, day);
  SaveResult result;
  const QString day_label = qs(vantorq::session(week, day).day);
  // The session's records are listed once before the save and again after it, since saving can
  // change which sets exist.
  if (undoable_change(
          values_, store_, QString("Saved week %1 %2").arg(week).arg(day_label), session_refs(store_, week, day),
          [&] { result = vantorq::save_workout(store_, week, day, blocks, cfg()); },
          [&] { return session_refs(store_, week, day); }, true) < 0)
    return std::nullopt;

  // Records are told for the sets this save made new, once per exercise.
  std::vector<LogEntry> others;
  // The store already holds the new sets here, so this session's own are left out of the history
  // that records are measured against. A set logged without a week never matches and stays in.
  for (const auto& e : store_.lifts())
    if (!(e.week == week && e.day == day)) others.push_back(e);
  const std::vector<std::string> news = record_lines(others, changed_done_sets(before, result.saved));

  if (!quiet && (!result.problems.empty() || !no_weight.empty())) {
    QString text;
    if (!result.problems.empty())
      text =
          "These sets are ticked Done but have no reps, so they were saved as not done:\n" + lines_of(result.problems);
    if (!no_weight.empty())
      text += QString(text.isEmpty() ? "" : "\n\n") +
              "These sets are ticked Done but have no weight, so they were saved with a weight of 0:\n" +
              lines_of(no_weight);
    values_.dialogs().warning(values_.window, result.problems.empty() ? "Check weights" : "Check reps", text);
  }
  // Must be cleared before the refresh below. If the wanted session has changed, refresh() would
  // otherwise see unsaved edits and save again from within this save.
  dirty_ = false;
  int done = 0;
  for (const auto& e : result.saved)
    if (e.done) ++done;
  const QString day_name = qs(vantorq::session(week, day).day);
  // One set gives "1 set done", any other count "sets".
  QString status = QString("Saved %1: %2 set%3 done").arg(day_name).arg(done).arg(done == 1 ? "" : "s");
  if (quiet && !news.empty()) {
    // No box on a quiet save: the record goes into the status line, which then
    // outlives the switch to the next session.
    QStringList items;
    for (const auto& n : news) items << qs(n);
    status = QString("Saved week %1 %2. New PR! %3").arg(week).arg(day_name, items.join("; "));
    // Tells the next refresh that loads another session to leave this text in place once.
    status_sticky_ = true;
  }
  status_->setText(status);
  show_hint();
  // Redraws from the store, and during a switch already loads the next session, which the caller
  // in refresh() then checks for. The record message waits until after it, so the page behind the
  // box is up to date.
  values_.refresh(true);
  if (!news.empty() && !quiet) values_.dialogs().info(values_.window, "New PR!", lines_of(news));
  return news;
}

void ProgramTab::autosave() {
  if (dirty_) save_workout(true);
}

// Brings the whole tab into line with the shared values and the given sets. It can call itself
// indirectly: a switch with unsaved edits saves, and that save refreshes. With rebuild set, the
// rows are loaded even over unsaved edits of the same session.
void ProgramTab::refresh(const std::vector<LogEntry>& entries, bool rebuild) {
  const int week = values_.week_no();
  const int day = day_;

  // Emptied first, so a week without a stored weight doesn't show that of another week.
  bw_week_.set("");
  for (const auto& b : store_.bodyweights())
    if (b.week == week) bw_week_.set(qs(fmt_num(b.weight)));

  // Due in week 1 as month 1, then every MONTH_WEEKS weeks: week MONTH_WEEKS + 1 is month 2. Week
  // 0 never shows it.
  bf_due_->setText(week >= 1 && (week - 1) % MONTH_WEEKS == 0
                       ? QString("Body fat test due this week (month %1) - enter it on the Body tab")
                             .arg((week - 1) / MONTH_WEEKS + 1)
                       : QString());
  bf_due_->setVisible(!bf_due_->text().isEmpty());  // no empty line in the editor's way

  const Date start = values_.start_date();
  for (int i = 0; i < 3; ++i) {
    const Session& s = vantorq::session(week, i);
    // Counts come from the sets handed in, so ticks not yet saved don't appear on the day buttons.
    auto [done, planned] = day_progress(entries, week, i);
    day_buttons_[i]->setText(QString("%1  |  %2  |  %3/%4 sets%5")
                                 .arg(qs(s.day), short_date(s.date(start)))
                                 .arg(done)
                                 .arg(planned)
                                 .arg(done >= planned ? QString::fromUtf8("  \u2713") : QString()));
  }

  // The bar and plates as stored now (the Start tab may have changed them).
  editor_->set_plates(gym_settings(store_, values_.unit().toStdString()).plates);

  const std::pair<int, int> key{week, day};
  bool saved = false;
  // At this point wo_key_ still names the session in the editor, so pending edits are saved under
  // the right week and day before it changes.
  if (wo_key_ != key) {
    if (dirty_) {
      save_workout(true);
      saved = true;
      // That save's own refresh has already shown this session.
      if (wo_key_ == key && !dirty_) return;
    }
    rebuild = true;
  }
  // Same session, unsaved edits and no rebuild asked for: the editor is left alone, so a refresh
  // caused elsewhere doesn't wipe typed values.
  if (rebuild || !dirty_) {
    // Compared anew, because the refresh inside the quiet save may have moved wo_key_.
    const bool same_session = wo_key_ == key;
    if (!same_session) {
      // The status line speaks of the session shown; a record note from the
      // quiet save that led here is the one thing carried over.
      if (!status_sticky_) status_->clear();
      show_hint();
      status_sticky_ = false;
    }
    wo_key_ = key;
    // After the quiet save above the sets handed in are out of date: read them afresh.
    auto blocks =
        saved ? workout_model(store_, week, day, cfg(), true) : workout_model(entries, week, day, cfg(), true);
    // Redrawing identical rows would only cost time (and the lifter's focus).
    if (!(same_session && shows(blocks))) render(blocks, same_session);
    // The rows now match the model built from the sets, whether or not they were redrawn.
    dirty_ = false;
  }
}

// Tells whether drawing these blocks would change anything on screen. The units are compared
// first, since the same numbers under another unit still need a redraw.
bool ProgramTab::shows(const std::vector<WorkoutBlock>& blocks) const {
  if (editor_->unit() != values_.unit() || editor_->height_unit() != values_.height_unit()) return false;
  const auto& shown = editor_->blocks();
  if (shown.size() != blocks.size()) return false;
  // Compares with what the fields hold now, not with what was last drawn, so a typed difference
  // counts as one. The loop relies on collect() giving one block for each block shown.
  const auto on_screen = editor_->collect();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const WorkoutBlock& a = blocks[i];
    const WorkoutBlock& b = on_screen[i];
    // Any field the comparison leaves out could change without a redraw, so a new visible part of
    // a block belongs in this list too.
    if (a.p.exercise != b.p.exercise || a.p.sets != b.p.sets || a.p.reps != b.p.reps || a.p.percent != b.p.percent ||
        a.p.note != b.p.note || a.p.kind != b.p.kind || a.source != b.source || a.planned != b.planned ||
        a.note != b.note || a.rows != b.rows)
      return false;
  }
  return true;
}

}  // namespace vantorq::gui
