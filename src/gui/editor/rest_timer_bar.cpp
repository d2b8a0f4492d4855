/*
 * Shows a rest countdown in a bar and in the window title, and raises the alarm when it runs out.
 * Buttons, window-wide keys and the ticker call the same few methods, which change the core timer
 * and then call show_state(). That method redraws everything from the timer's state and also
 * starts or stops the ticker, so a change to the timer that skips it leaves the bar stale.
 */
#include "gui/editor/rest_timer_bar.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "gui/shared_values.h"
#include "gui/theme/palette.h"
#include "gui/theme/theme.h"

namespace vantorq::gui {

using namespace std::chrono;

RestTimerBar::RestTimerBar(QWidget* window, QWidget* parent)
    : QFrame(parent), window_(window), timer_(std::make_unique<RestTimer>()) {
  setObjectName("rest_bar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  label_ = new QLabel(this);
  label_->setObjectName("rest_text");
  // A countdown to read from the bar: large, and as wide as its longest text,
  // so the buttons beside it never move when "(paused)" comes and goes.
  QFont big = label_->font();
  big.setPointSize(16);
  big.setBold(true);
  label_->setFont(big);
  label_->setFixedWidth(QFontMetrics(big).horizontalAdvance("Rest 10:00 (paused)") + 24);
  label_->setProperty("over", false);
  // Hidden explicitly, because Qt would otherwise show this child along with its parent.
  setVisible(false);
  auto button = [this, row](const char* name, const QString& text, const QString& keys) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setToolTip(keys);
    b->setFocusPolicy(Qt::NoFocus);  // the keys below reach them from anywhere
    row->addWidget(b);
    return b;
  };
  row->addWidget(label_);
  pause_ = button("rest_pause", "Pause", "Pause or resume the rest (Ctrl+P)");
  more_ = button("rest_more", "+30 s", "Add 30 seconds (Ctrl+=)");
  skip_ = button("rest_skip", "Skip", "End the rest now (Ctrl+.)");
  // As wide as its longer text, so "Resume" moves nothing either.
  pause_->setText("Resume");
  pause_->setFixedWidth(pause_->sizeHint().width());
  connect(pause_, &QPushButton::clicked, this, [this] { toggle_pause(); });
  connect(more_, &QPushButton::clicked, this, [this] { add_30s(); });
  connect(skip_, &QPushButton::clicked, this, [this] { skip(); });

  // The keys work anywhere in the window, whichever field has the cursor.
  auto key = [this](const char* name, const QList<QKeySequence>& keys, auto fn) {
    auto* a = new QAction(this);
    a->setObjectName(name);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, fn);
    // The action belongs to the bar but is added to the window, so its shortcut still works while
    // the bar is hidden.
    window_->addAction(a);
  };
  key("rest_pause_key", {QKeySequence(Qt::CTRL | Qt::Key_P)}, [this] { toggle_pause(); });
  key("rest_more_key", {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
      [this] { add_30s(); });
  key("rest_skip_key", {QKeySequence(Qt::CTRL | Qt::Key_Period)}, [this] { skip(); });

  ticker_ = new QTimer(this);
  ticker_->setInterval(TICK_MS);
  connect(ticker_, &QTimer::timeout, this, [this] { tick(); });
  alarm = [this] { sound_alarm(); };
  // Must be read before the first show_state(), which writes the title from it. The window
  // therefore needs its final title before the bar is built.
  base_title_ = window_->windowTitle();
  show_state();
}

void RestTimerBar::use_clock(RestTimer::Source now) {
  // The old timer goes with its countdown, so the bar has to be redrawn from the new one.
  timer_ = std::make_unique<RestTimer>(std::move(now));
  show_state();
}

void RestTimerBar::start_for(const std::string& exercise, std::optional<int> reps, const RestDefaults& lengths) {
  start(seconds(rest_seconds(exercise, reps, lengths)));
}

void RestTimerBar::start(seconds length) {
  timer_->start(length);
  show_state();
}

void RestTimerBar::toggle_pause() {
  timer_->toggle_pause();
  show_state();
}

void RestTimerBar::add_30s() {
  if (timer_->state() == RestTimer::State::idle) return;
  timer_->add(seconds(30));
  show_state();
}

void RestTimerBar::skip() {
  timer_->skip();
  show_state();
}

void RestTimerBar::tick() {
  // The alarm runs before show_state(), so the label still has its previous text at that moment.
  // The count goes up even when no alarm function is set.
  if (timer_->poll()) {
    ++alarms_;
    if (alarm) alarm();
  }
  show_state();
}

QString RestTimerBar::text() const { return label_->text(); }

void RestTimerBar::show_state() {
  const auto state = timer_->state();
  const QString text = qs(timer_->label());
  label_->setText(text);
  // At zero the countdown changes colour: the rest is over.
  const bool over = state == RestTimer::State::finished;
  set_text_look(label_, over ? BYZ.ivory : BYZ.purple, 16, true);
  set_label_padding(label_, 6, 0, 6, 0);
  if (over) set_fill(label_, REST_OVER);
  else label_->setAutoFillBackground(false);
  label_->setProperty("over", over);
  pause_->setText(state == RestTimer::State::paused ? "Resume" : "Pause");
  const bool counting = state == RestTimer::State::running || state == RestTimer::State::paused;
  pause_->setEnabled(counting);
  // Still enabled once the rest is over, so 30 seconds can be added after zero, while Pause needs
  // a countdown to act on.
  more_->setEnabled(state != RestTimer::State::idle);
  skip_->setEnabled(state != RestTimer::State::idle);
  // The window's own title, with the countdown in front while there is one.
  window_->setWindowTitle(text.isEmpty() ? base_title_ : text + " - " + base_title_);
  const bool shown = state != RestTimer::State::idle;
  // isVisibleTo() ignores whether the parent itself is on screen. With isVisible(), a hidden
  // window would make the bar look hidden, and on_visible would fire on every tick.
  if (isVisibleTo(parentWidget()) != shown) {
    setVisible(shown);
    if (on_visible) on_visible(shown);
  }
  if (state == RestTimer::State::running) {
    // Calling start() on an active QTimer restarts its interval, so it is called only when the
    // ticker is stopped. Paused, finished and idle states need no ticks.
    if (!ticker_->isActive()) ticker_->start();
  } else {
    ticker_->stop();
  }
}

void RestTimerBar::sound_alarm() {
  QApplication::alert(window_);
  QApplication::beep();
  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    // Created at the first alarm that can show a message, then reused for later ones.
    if (!tray_) {
      tray_ = new QSystemTrayIcon(window_->windowIcon(), this);
      tray_->setToolTip(base_title_);
    }
    tray_->show();
    tray_->showMessage("Rest over", "Time for the next set.", QSystemTrayIcon::Information, MESSAGE_MS);
    // The icon goes again with its message: it is no lasting resident of the tray.
    QTimer::singleShot(MESSAGE_MS, tray_, [tray = tray_] { tray->hide(); });
    // The icon is reused, so without UniqueConnection each alarm would add another connection.
    // That check needs a member function as the slot; it does not work with a lambda.
    connect(tray_, &QSystemTrayIcon::messageClicked, tray_, &QSystemTrayIcon::hide, Qt::UniqueConnection);
  }
}

}  // namespace vantorq::gui
