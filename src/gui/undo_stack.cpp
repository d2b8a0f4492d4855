/*
 * Keeps a linear undo history and shows its results in a bar that hides itself. Each step returns
 * a message, and an empty one means it worked; any other text takes the step out of the history.
 * After every run the stack calls on_change, which install_undo() points at the bar, and the same
 * function binds the keys and fills in the shared values through which other code pushes steps and
 * offers an undo.
 */
#include "gui/undo_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "gui/shared_values.h"

namespace vantorq::gui {

// Afterwards done_ equals the number of steps, so nothing can be redone until something is undone.
void UndoStack::push(UndoStep step) {
  steps_.resize(done_);  // a new change drops what could be redone
  steps_.push_back(std::move(step));
  done_ = steps_.size();
}

QString UndoStack::undo() {
  if (!can_undo()) return {};
  // Now done_ is the index of the step being undone; if it succeeds, that same index is what
  // redo() takes next.
  --done_;
  const QString text = steps_[done_].text;
  QString message = steps_[done_].undo();
  if (!message.isEmpty()) {
    // Left alone: the step can be neither undone again nor redone.
    steps_.erase(steps_.begin() + static_cast<long>(done_));
  }
  if (on_change) on_change(text, message, true);
  return message;
}

QString UndoStack::redo() {
  if (!can_redo()) return {};
  UndoStep step = steps_[done_];
  QString message = step.redo();
  // With five steps and done_ at 2, success moves done_ to 3. A message instead drops steps 2 to
  // 4, so nothing is left to redo.
  if (message.isEmpty()) ++done_;
  else steps_.erase(steps_.begin() + static_cast<long>(done_), steps_.end());
  if (on_change) on_change(step.text, message, false);
  return message;
}

UndoBar::UndoBar(UndoStack& stack, QWidget* parent) : QFrame(parent), stack_(stack) {
  setObjectName("undo_bar");
  // The background is tied to the object name because a QLabel is a QFrame too, and a plain QFrame
  // rule would also style the label.
  setStyleSheet("QFrame#undo_bar { background: #33302a; border-radius: 4px; } QLabel { color: #f6efe0; }");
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
  // Hiding comes first, because undo() brings the bar back with the outcome.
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
  // A second message within the time restarts the countdown, so it is not cut short by the first.
  timer_->start(SHOWN_MS);
}

UndoBar* install_undo(QWidget* window, QBoxLayout* layout, SharedValues& values, UndoStack& stack) {
  auto* bar = new UndoBar(stack, window);
  layout->addWidget(bar);
  values.undo = &stack;
  values.show_undo = [bar](const QString& text) { bar->show_step(text); };
  // A message from the step replaces the "Undone: " or "Redone: " text, and neither form offers
  // the button.
  stack.on_change = [bar](const QString& text, const QString& message, bool undone) {
    bar->show_step(!message.isEmpty() ? message : (undone ? "Undone: " : "Redone: ") + text, false);
  };
  // The shortcut is a child of the window and is deleted with it; it reacts while that window is
  // the active one.
  auto bind_keys = [window](const QKeySequence& keys, std::function<void()> fn) {
    auto* sc = new QShortcut(keys, window);
    sc->setContext(Qt::WindowShortcut);
    QObject::connect(sc, &QShortcut::activated, window, std::move(fn));
  };
  bind_keys(QKeySequence(Qt::CTRL | Qt::Key_Z), [&stack] { stack.undo(); });
  bind_keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [&stack] { stack.redo(); });
  bind_keys(QKeySequence(Qt::CTRL | Qt::Key_Y), [&stack] { stack.redo(); });
  return bar;
}

}  // namespace vantorq::gui
