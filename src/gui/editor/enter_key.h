#pragma once
// Enter (or Return) without modifiers in a widget runs an action in place of
// the widget's own handling (a spin box would only re-read its text).

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

namespace vantorq::gui {

class EnterKey : public QObject {
 public:
  EnterKey(QWidget* widget, std::function<void()> action) : QObject(widget), action_(std::move(action)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return false;
    action_();
    return true;
  }

 private:
  std::function<void()> action_;
};

}  // namespace vantorq::gui
