#pragma once
// The rest countdown of the workout editor: started when a set is ticked
// Done, shown in the bar and in the window title, with pause, +30 s and skip
// on buttons and keys. At zero the window flashes, the bell sounds and, where
// the desktop has a notification area, a message appears. A periodic tick
// drives the core timer; the time source can be replaced (tests).

#include <QFrame>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vantorq/rest_timer.h"

class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace vantorq::gui {

class RestTimerBar : public QFrame {
 public:
  // `window` is the top-level window whose title shows the countdown.
  RestTimerBar(QWidget* window, QWidget* parent = nullptr);

  // Starts the rest after a done set, its length from the set's work.
  void start_for(const std::string& exercise, std::optional<int> reps, const RestDefaults& lengths);
  void start(std::chrono::seconds length);
  void toggle_pause();
  void add_30s();
  void skip();
  // One tick: updates the texts and sounds the alarm once at zero.
  void tick();

  const RestTimer& timer() const { return *timer_; }
  QString text() const;
  int alarms() const { return alarms_; }
  // Replaces the time source (and ends any countdown).
  void use_clock(RestTimer::Source now);
  // Replaces what happens at zero (the flash, bell and notification).
  std::function<void()> alarm;
  // The bar shows only while there is a rest (running, paused or over).
  std::function<void(bool shown)> on_visible;

  static constexpr int TICK_MS = 200;
  static constexpr int MESSAGE_MS = 8000;  // the tray message, and its icon, last this long

 private:
  void show_state();
  void sound_alarm();

  QWidget* window_;
  QString base_title_;
  std::unique_ptr<RestTimer> timer_;
  QTimer* ticker_;
  QLabel* label_;
  QPushButton* pause_;
  QPushButton* more_;
  QPushButton* skip_;
  QSystemTrayIcon* tray_ = nullptr;
  int alarms_ = 0;
};

}  // namespace vantorq::gui
