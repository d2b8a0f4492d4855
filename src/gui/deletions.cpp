/*
 * Deletes records with an undo step on the stack, and fills the dialog that brings deleted records
 * back. Both rest on the store's delete_records() and undelete(). An undo step carries the uids
 * with the stamps read right after its own change; undo and redo act on the records whose stamp
 * still matches, then read new stamps for the next turn. The steps hold plain pointers to the
 * store and the shared values, so both must live as long as a step can run.
 */
#include "gui/deletions.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "gui/undo_stack.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// rfind() from position 0 is a prefix test: "bw:x" gives "bodyweight", and a uid with neither
// prefix counts as a lift.
std::string kind_of(const std::string& uid) {
  if (uid.rfind("bw:", 0) == 0) return "bodyweight";
  if (uid.rfind("bf:", 0) == 0) return "bodyfat";
  return "lift";
}

// Identities with the stamp each had right after this window's own change.
struct Stamped {
  std::string uid;
  std::string stamp;
};

// Call this after the store has made the change: stamps read earlier would make the window's own
// change look like someone else's.
std::vector<Stamped> stamped(const Store& store, const std::vector<std::string>& uids) {
  std::vector<Stamped> out;
  for (const auto& u : uids) out.push_back({u, store._local_updated(u, kind_of(u))});
  return out;
}

// Splits into records unchanged since (the stamp is still ours) and changed ones.
std::vector<std::string> unchanged(const Store& store, const std::vector<Stamped>& records, int& changed) {
  std::vector<std::string> out;
  changed = 0;
  for (const auto& r : records) {
    if (store._local_updated(r.uid, kind_of(r.uid)) == r.stamp) out.push_back(r.uid);
    else ++changed;
  }
  return out;
}

// Zero is tested first, so an empty list gives no message. With 5 records, 2 changed gives "2 of 5
// changed since", and 5 changed gives "Not undone".
QString left_alone(int changed, int total) {
  if (changed == 0) return {};
  return changed == total ? QString("Not undone: changed since (for example by a sync); left as it is")
                          : QString("%1 of %2 changed since (for example by a sync) and were left as they are")
                                .arg(changed)
                                .arg(total);
}

}  // namespace

int delete_with_undo(SharedValues& values, Store& store, const std::vector<std::string>& uids, const QString& noun) {
  const int n = store.delete_records(uids);
  if (n > 0 && values.undo) {
    // Undo and redo share this one list, so the stamps one leaves are those the other compares
    // with. A record found changed drops out for good: of 5 deleted with 2 changed since, undo
    // restores 3 and a redo deletes those 3.
    auto records = std::make_shared<std::vector<Stamped>>(stamped(store, uids));
    const QString text = QString("Deleted %1 %2%3").arg(n).arg(noun).arg(n == 1 ? "" : "s");
    Store* s = &store;
    SharedValues* v = &values;
    values.undo->push(UndoStep{
        text,
        [s, v, records] {
          int changed = 0;
          auto ok = unchanged(*s, *records, changed);
          s->undelete(ok);
          *records = stamped(*s, ok);
          v->refresh(false);
          // The list now holds just the restored records, so the total is rebuilt from both
          // counts: 3 restored and 2 changed make 5.
          return left_alone(changed, static_cast<int>(ok.size()) + changed);
        },
        [s, v, records] {
          int changed = 0;
          auto ok = unchanged(*s, *records, changed);
          s->delete_records(ok);
          *records = stamped(*s, ok);
          v->refresh(false);
          return left_alone(changed, static_cast<int>(ok.size()) + changed);
        }});
    values.show_undo(text);
  }
  // Runs even when nothing was deleted or there is no undo stack.
  values.refresh(false);
  return n;
}

RecentlyDeletedDialog::RecentlyDeletedDialog(SharedValues& values, Store& store, QWidget* parent)
    : QDialog(parent), values_(values), store_(store) {
  setObjectName("recently_deleted");
  setWindowTitle("Recently deleted");
  auto* col = new QVBoxLayout(this);
  col->addWidget(new QLabel(QString("Deleted in the last %1 days, newest first. Select and press Restore "
                                    "(Ctrl+A selects all).")
                                .arg(KEEP_DELETED_DAYS),
                            this));
  list_ = new QListWidget(this);
  list_->setObjectName("deleted_list");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setMinimumSize(560, 320);
  col->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(this);
  auto* restore = buttons->addButton("Restore", QDialogButtonBox::ActionRole);
  restore->setObjectName("restore_deleted");
  buttons->addButton(QDialogButtonBox::Close);
  col->addWidget(buttons);
  connect(restore, &QPushButton::clicked, this, [this] { restore_selected(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemActivated, this, [this] { restore_selected(); });
  reload();
}

void RecentlyDeletedDialog::reload() {
  list_->clear();
  for (const auto& r : store_.recently_deleted()) {
    // Takes date and time out of the stamp by position: "2024-03-05T14:07:09" becomes "2024-03-05
    // 14:07". The text must have at least 11 characters, since substr() throws when it starts past
    // the end.
    const QString when = qs(r.deleted_at.substr(0, 10) + " " + r.deleted_at.substr(11, 5));
    auto* item = new QListWidgetItem(QString("%1   %2").arg(when, qs(deleted_summary(r))), list_);
    item->setData(Qt::UserRole, qs(r.uid));
  }
  if (list_->count() > 0) list_->setCurrentRow(0);
}

// The uids are copied out first because reload() clears the list and its items with it. The result
// counts what the store reports as restored, not what was selected.
int RecentlyDeletedDialog::restore_selected() {
  std::vector<std::string> uids;
  for (auto* item : list_->selectedItems()) uids.push_back(item->data(Qt::UserRole).toString().toStdString());
  if (uids.empty()) return 0;
  const auto restored = store_.undelete(uids);
  reload();
  values_.refresh(false);
  return static_cast<int>(restored.size());
}

}  // namespace vantorq::gui
