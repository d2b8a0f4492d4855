#pragma once
// An observable text value shared by several widgets (the intake fields, the
// units, the week shown), and the two-way bindings of widgets to it. Unlike a
// Qt property it has no owner object: every tab holds the same var by
// reference, and a write reaches every bound widget, even a write of the same
// value.

#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QSpinBox>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vantorq/util.h"

namespace vantorq::gui {

class TextVar {
 public:
  using Observer = std::function<void(const QString&)>;

  TextVar() = default;
  explicit TextVar(QString value) { s_->value = std::move(value); }
  TextVar(const TextVar&) = delete;
  TextVar& operator=(const TextVar&) = delete;

  const QString& get() const { return s_->value; }
  std::string str() const { return s_->value.toStdString(); }

  void set(const QString& value) {
    s_->value = value;
    // Observers may add or remove observers (or drop the var): walk a copy.
    std::shared_ptr<State> keep = s_;
    std::vector<int> ids;
    ids.reserve(keep->observers.size());
    for (const auto& [id, fn] : keep->observers) ids.push_back(id);
    for (int id : ids) {
      auto it = keep->observers.find(id);
      if (it != keep->observers.end()) {
        Observer fn = it->second;  // copy: the observer may remove itself
        fn(keep->value);
      }
    }
  }

  // Returns an id for unobserve().
  int observe(Observer fn) {
    int id = s_->next_id++;
    s_->observers.emplace(id, std::move(fn));
    return id;
  }
  void unobserve(int id) { s_->observers.erase(id); }

  // Observes for as long as `owner` lives; safe whichever of the two goes first.
  void observe_while(QObject* owner, Observer fn) {
    int id = observe(std::move(fn));
    std::weak_ptr<State> weak = s_;
    QObject::connect(owner, &QObject::destroyed, [weak, id] {
      if (auto state = weak.lock()) state->observers.erase(id);
    });
  }

 private:
  struct State {
    QString value;
    std::map<int, Observer> observers;
    int next_id = 1;
  };
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

// Two-way bindings; each ends when the widget or the var goes.
inline void bind(QLineEdit* edit, TextVar& var) {
  edit->setText(var.get());
  QObject::connect(edit, &QLineEdit::textEdited, edit, [&var](const QString& t) { var.set(t); });
  var.observe_while(edit, [edit](const QString& v) {
    if (edit->text() != v) edit->setText(v);
  });
}

// Read-only drop-down: a choice writes the var even when the same item is
// chosen again. Editable drop-down: typing writes the var.
inline void bind(QComboBox* combo, TextVar& var) {
  combo->setCurrentText(var.get());
  if (combo->isEditable()) {
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [&var](const QString& t) {
      if (t != var.get()) var.set(t);
    });
  }
  QObject::connect(combo, &QComboBox::activated, combo, [combo, &var](int index) { var.set(combo->itemText(index)); });
  var.observe_while(combo, [combo](const QString& v) {
    if (combo->currentText() != v) {
      int i = combo->findText(v);
      if (i >= 0) combo->setCurrentIndex(i);
      else if (combo->isEditable()) combo->setEditText(v);
    }
  });
}

inline void bind(QSpinBox* spin, TextVar& var) {
  if (auto v = parse_int(var.str())) spin->setValue(static_cast<int>(*v));
  QObject::connect(spin, &QSpinBox::textChanged, spin, [&var](const QString& t) {
    if (t != var.get()) var.set(t);
  });
  var.observe_while(spin, [spin](const QString& v) {
    if (spin->text() != v) {
      if (auto n = parse_int(v.toStdString())) spin->setValue(static_cast<int>(*n));
    }
  });
}

}  // namespace vantorq::gui
