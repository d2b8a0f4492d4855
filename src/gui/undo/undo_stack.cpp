/*
 * Keeps the undo history as one list with a position in it: steps before done_ can be undone,
 * those from done_ on can be redone. Running a step moves the position or drops the step,
 * depending on whether it wrote anything back. Steps pushed meanwhile wait in pending_ and are
 * added once the position is settled. The stack reports through two callbacks, which
 * install_undo() ties to the bar and to the Undo and Redo actions, so these must be set up before
 * a step can show its result.
 */
#include "gui/undo/undo_stack.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "gui/shared_values.h"

namespace vantorq::gui {

// A step pushed during a run is only queued; undo() or redo() adds it and calls on_state when the
// run is over.
void UndoStack::push(UndoStep step) {
  if (running_) {
    pending_.push_back(std::move(step));
    return;
  }
  add(std::move(step));
  if (on_state) on_state();
}

void UndoStack::add(UndoStep step) {
  steps_.resize(done_);  // a new change drops what could be redone
  steps_.push_back(std::move(step));
  // The oldest steps go first: with 101 steps one is erased from the front and 100 remain.
  if (steps_.size() > MAX_STEPS) steps_.erase(steps_.begin(), steps_.end() - static_cast<long>(MAX_STEPS));
  done_ = steps_.size();
}

// Leaves done_ and the list alone; the caller moves the position from the outcome. It also leaves
// queued steps to the caller, except when the step throws, since then the caller gets no further.
StepOutcome UndoStack::run(std::size_t index, bool undo) {
  const UndoStep step = steps_[index];  // a copy: the run may change the history
  running_ = true;
  StepOutcome outcome;
  try {
    outcome = undo ? step.undo() : step.redo();
  } catch (...) {
    running_ = false;
    flush_pending();
    throw;
  }
  running_ = false;
  return outcome;
}

// Each add() cuts the list at done_, so this must come after done_ has its final value. The queue
// is emptied first.
void UndoStack::flush_pending() {
  std::vector<UndoStep> pending;
  pending.swap(pending_);
  for (auto& step : pending) add(std::move(step));
}

QString UndoStack::undo() {
  if (!can_undo() || running_) return {};
  const std::size_t index = done_ - 1;
  // Copied now, because the step may be gone from the list by the time on_change needs its text.
  const QString text = steps_[index].text;
  const StepOutcome outcome = run(index, true);
  if (outcome.moved) {
    // With three steps applied, index is 2: done_ becomes 2 and steps_[2] is the next to redo.
    done_ = index;  // undone, in whole or in part: redo puts back what went
  } else {
    // Nothing could go back: the step can be neither undone again nor redone.
    steps_.erase(steps_.begin() + static_cast<long>(index));
    done_ = index;
  }
  // If the run pushed a step, adding it here drops the step just undone, as any new change drops
  // what could be redone.
  flush_pending();
  if (on_change) on_change(text, outcome.message, true);
  if (on_state) on_state();
  return outcome.message;
}

QString UndoStack::redo() {
  if (!can_redo() || running_) return {};
  const std::size_t index = done_;
  const QString text = steps_[index].text;
  const StepOutcome outcome = run(index, false);
  // When nothing was written, this step and all later ones are dropped and done_ stays, so nothing
  // is left to redo.
  if (outcome.moved) done_ = index + 1;
  else steps_.erase(steps_.begin() + static_cast<long>(index), steps_.end());
  flush_pending();
  if (on_change) on_change(text, outcome.message, false);
  if (on_state) on_state();
  return outcome.message;
}

// The verbs are matched with their trailing space, so only whole words are replaced. A text with
// another beginning just gets a small first letter.
QString step_action(const QString& text) {
  static const std::pair<const char*, const char*> VERBS[] = {{"Deleted ", "delete "},
                                                              {"Saved ", "save "},
                                                              {"Added ", "add "},
                                                              {"Restored ", "restore "},
                                                              {"Imported ", "import "}};
  for (const auto& [past, now] : VERBS)
    if (text.startsWith(past)) return now + text.mid(static_cast<int>(qstrlen(past)));
  return text.isEmpty() ? text : text.left(1).toLower() + text.mid(1);
}

UndoBar::UndoBar(UndoStack& stack, QWidget* parent) : QFrame(parent), stack_(stack) {
  setObjectName("undo_bar");
  // Dark, with light text: it stands apart from the page it floats over.
  QPalette look = palette();
  look.setColor(QPalette::Window, QColor("#33302a"));
  look.setColor(QPalette::WindowText, QColor("#f6efe0"));
  setPalette(look);
  // Without this the frame would not paint its own Window colour, and the light text would stand
  // on the page behind.
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 6, 4);
  label_ = new QLabel(this);
  label_->setObjectName("undo_text");
  auto* button = new QPushButton("Undo", this);
  button->setObjectName("undo_button");
  button_ = button;
  row->addWidget(label_);
  row->addWidget(button);
  row->addStretch(1);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
  // Hidden before the undo runs, since undo() shows the bar again with its result; the other way
  // round that message would vanish.
  connect(button, &QPushButton::clicked, this, [this] {
    hide();
    stack_.undo();
  });
  hide();
}

void UndoBar::show_step(const QString& text, bool offer_undo) {
  label_->setText(offer_undo ? text + "." : text);
  button_->setVisible(offer_undo);
  show();
  // Starting a running timer restarts it, so each new message gets its full 6 seconds.
  timer_->start(SHOWN_MS);
}

// Qt sends ShortcutOverride to the focused widget before it tries shortcuts; a widget that accepts
// it gets the key itself. The filter sits on the whole application, so it first narrows down to
// line edits in its own window.
bool UndoBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride) return false;
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (!edit || edit->window() != window_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool undo = key->matches(QKeySequence::Undo);
  const bool redo = key->matches(QKeySequence::Redo) ||
                    (key->key() == Qt::Key_Z && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier));
  if ((undo && !edit->isUndoAvailable()) || (redo && !edit->isRedoAvailable())) {
    // Returning true keeps the event from the field, which would otherwise accept it, and the
    // ignored event lets the shortcut run.
    event->ignore();  // not the field's: the window's shortcut takes it
    return true;
  }
  return false;
}

// The callbacks and actions hold the stack by reference and the bar by pointer, so both must live
// as long as those can be called.
UndoBar* install_undo(QWidget* window, QBoxLayout* layout, SharedValues& values, UndoStack& stack) {
  auto* bar = new UndoBar(stack, window);
  layout->addWidget(bar);
  values.undo = &stack;
  values.show_undo = [bar](const QString& text) { bar->show_step(text); };
  stack.on_change = [bar](const QString& text, const QString& message, bool undone) {
    bar->show_step(!message.isEmpty() ? message : (undone ? "Undone: " : "Redone: ") + text, false);
  };
  // The top-level window as it is now; the filter compares each field's window with it.
  bar->window_ = window->window();
  qApp->installEventFilter(bar);
  auto* undo = new QAction("Undo", window);
  undo->setObjectName("action_undo");
  undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  auto* redo = new QAction("Redo", window);
  redo->setObjectName("action_redo");
  redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  for (QAction* a : {undo, redo}) {
    a->setShortcutContext(Qt::WindowShortcut);
    // An action's shortcut works only once the action belongs to a widget.
    window->addAction(a);
  }
  QObject::connect(undo, &QAction::triggered, window, [&stack] { stack.undo(); });
  QObject::connect(redo, &QAction::triggered, window, [&stack] { stack.redo(); });
  bar->undo_action_ = undo;
  bar->redo_action_ = redo;
  stack.on_state = [&stack, undo, redo] {
    undo->setEnabled(stack.can_undo());
    redo->setEnabled(stack.can_redo());
    undo->setText(stack.can_undo() ? "Undo " + step_action(stack.undo_text()) : QString("Undo"));
    redo->setText(stack.can_redo() ? "Redo " + step_action(stack.redo_text()) : QString("Redo"));
  };
  // Called once by hand, so the actions match the history before the first push.
  stack.on_state();
  return bar;
}

}  // namespace vantorq::gui
