#pragma once
// The window's undo history: every step knows how to undo and redo itself and
// refuses (with a message) when the record changed since, for example through
// a sync, so undoing never overwrites a newer edit. A transient bar offers
// "Undo" right after a deletion.

#include <QFrame>

#include <functional>
#include <vector>

class QAction;
class QBoxLayout;
class QLabel;
class QTimer;

namespace vantorq::gui {

struct SharedValues;
class UndoBar;
class UndoStack;
// Puts the bar at the end of `layout`, makes `stack` the window's history
// (values.undo, values.show_undo) and binds Ctrl+Z / Ctrl+Shift+Z (and
// Ctrl+Y) in `window` (Edit menu: the bar's actions). A text field keeps
// Ctrl+Z while it has typing of its own to undo.
UndoBar* install_undo(QWidget* window, QBoxLayout* layout, SharedValues& values, UndoStack& stack);

// What running one way of a step did.
struct StepOutcome {
  QString message;    // empty when every record went back, else why some were left alone
  bool moved = true;  // at least one record was written
};

struct UndoStep {
  QString text;  // "Delete 3 sets"
  std::function<StepOutcome()> undo;
  std::function<StepOutcome()> redo;
};

// A bounded history. A step is copied before it runs, so whatever it sets off
// (a refresh that saves and pushes a step of its own) cannot destroy it; a
// push made while a step runs waits until the step has finished. A step that
// went back only in part stays, so the records it did put back can be redone.
class UndoStack {
 public:
  static constexpr std::size_t MAX_STEPS = 100;
  void push(UndoStep step);
  bool can_undo() const { return done_ > 0; }
  bool can_redo() const { return done_ < steps_.size(); }
  bool running() const { return running_; }
  std::size_t size() const { return steps_.size(); }
  // The message of the step (empty when it worked or there was nothing).
  QString undo();
  QString redo();
  // The text of the step that undo / redo would act on (empty when none).
  QString undo_text() const { return can_undo() ? steps_[done_ - 1].text : QString(); }
  QString redo_text() const { return can_redo() ? steps_[done_].text : QString(); }
  // Called after every undo or redo, with the step's text and its message.
  std::function<void(const QString& text, const QString& message, bool undone)> on_change;
  // Called after every push, undo and redo.
  std::function<void()> on_state;

 private:
  void add(UndoStep step);
  // Runs a copy of the step at `index` one way; returns its outcome.
  StepOutcome run(std::size_t index, bool undo);
  void flush_pending();

  std::vector<UndoStep> steps_;
  std::size_t done_ = 0;  // steps_[0 .. done_) are applied
  bool running_ = false;
  std::vector<UndoStep> pending_;  // pushed while a step ran
};

// A step's text as the Edit menu names it after "Undo " / "Redo ": "Deleted 3
// sets" -> "delete 3 sets".
QString step_action(const QString& text);

// "Deleted 3 sets. Undo" for a few seconds after a deletion.
class UndoBar : public QFrame {
 public:
  UndoBar(UndoStack& stack, QWidget* parent = nullptr);
  // Shows "{text}. " with the Undo button, or a plain message without it.
  void show_step(const QString& text, bool offer_undo = true);
  static constexpr int SHOWN_MS = 6000;
  // Edit > Undo / Redo (Ctrl+Z, Ctrl+Shift+Z), acting in the whole window.
  QAction* undo_action() const { return undo_action_; }
  QAction* redo_action() const { return redo_action_; }

 protected:
  // A text field keeps Ctrl+Z for its own typing only while it has some to undo.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend UndoBar* install_undo(QWidget*, QBoxLayout*, SharedValues&, UndoStack&);
  QAction* undo_action_ = nullptr;
  QAction* redo_action_ = nullptr;
  QWidget* window_ = nullptr;
  UndoStack& stack_;
  QLabel* label_;
  QWidget* button_;
  QTimer* timer_;
};

}  // namespace vantorq::gui
