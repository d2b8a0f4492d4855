/*
 * Deletes and restores records through undoable_change(), so that both become steps in the
 * window's history. Row ids from a table are first turned into record identities, and these into
 * the references whose versions are compared. The dialog lists what the store still keeps of
 * deleted records and hands the identities of the selected rows back to it. After either action
 * the window is refreshed, also when the store refused the change.
 */
#include "gui/undo/deletions.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/undo/change_undo.h"
#include "gui/undo/undo_stack.h"
#include "vantorq/storage.h"
#include "vantorq/util.h"

namespace vantorq::gui {

// The row "lift-42" is cut after its five-character prefix, parsed as 42 and looked up in the
// store. A row whose rest is no number is skipped, so the result can be shorter than `ids`.
std::vector<std::string> lift_uids_of_rows(const Store& store, const QStringList& ids) {
  std::vector<std::string> uids;
  for (const QString& id : ids) {
    if (!id.startsWith("lift-")) continue;
    if (auto n = parse_int(id.mid(5).toStdString()))
      if (auto uid = store.lift_uid(*n); uid && !uid->empty()) uids.push_back(*uid);
  }
  return uids;
}

int delete_with_undo(SharedValues& values, Store& store, const std::vector<std::string>& uids, const QString& noun) {
  std::vector<RecordRef> refs;
  for (const auto& u : uids) refs.push_back(ref_of(u));
  // Holds `noun` by reference, which works because undoable_change() calls it before returning and
  // stores just the finished text. One record gives "Deleted 1 set", three give "Deleted 3 sets".
  auto text_of = [&noun](int n) { return QString("Deleted %1 %2%3").arg(n).arg(noun).arg(n == 1 ? "" : "s"); };
  int deleted = 0;
  // A refused deletion leaves `deleted` at 0, so no bar is shown and 0 is returned.
  undoable_change(values, store, text_of, refs, [&] { deleted = store.delete_records(uids); });
  if (deleted > 0) values.show_undo(text_of(deleted));
  values.refresh(false);
  return deleted;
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
  // Activating a row, for example with Enter, takes the same path as the button, including the
  // question.
  connect(list_, &QListWidget::itemActivated, this, [this] { restore_selected(); });
  reload();
}

void RecentlyDeletedDialog::reload() {
  list_->clear();
  for (const auto& r : store_.recently_deleted()) {
    // The first ten characters and the five from position 11 on are joined by a space, dropping
    // the separator between them and whatever follows.
    const QString when = qs(r.deleted_at.substr(0, 10) + " " + r.deleted_at.substr(11, 5));
    auto* item = new QListWidgetItem(QString("%1   %2").arg(when, qs(deleted_summary(r))), list_);
    // The identity travels with the row, so restoring does not depend on the row's position or
    // text.
    item->setData(Qt::UserRole, qs(r.uid));
  }
  if (list_->count() > 0) {
    // This also selects the first row, so Restore has something to act on at once.
    list_->setCurrentRow(0);
    return;
  }
  // Said, not left as an empty list.
  auto* none = new QListWidgetItem(QString("Nothing was deleted in the last %1 days.").arg(KEEP_DELETED_DAYS), list_);
  // Without flags the row cannot be selected, and it carries no identity, so restore_selected()
  // cannot pick it up.
  none->setFlags(Qt::NoItemFlags);
}

int RecentlyDeletedDialog::restore_selected() {
  std::vector<std::string> uids;
  for (auto* item : list_->selectedItems())
    if (const QString uid = item->data(Qt::UserRole).toString(); !uid.isEmpty()) uids.push_back(uid.toStdString());
  // Checked before the question, so pressing Restore with nothing selected asks nothing.
  if (uids.empty()) return 0;
  if (!values_.dialogs().confirm(this, "Restore",
                                 uids.size() == 1 ? QString("Restore the selected record?")
                                                  : QString("Restore the %1 selected records?").arg(uids.size())))
    return 0;
  std::vector<RecordRef> refs;
  for (const auto& u : uids) refs.push_back(ref_of(u));
  std::size_t restored = 0;
  // The step's text counts the records asked for, while the return value counts those the store
  // brought back; it stays 0 after a refusal.
  undoable_change(values_, store_, QString("Restored %1 record%2").arg(uids.size()).arg(uids.size() == 1 ? "" : "s"),
                  refs, [&] { restored = store_.undelete(uids).size(); });
  // Read again from the store, so the list shows what is still deleted.
  reload();
  values_.refresh(false);
  return static_cast<int>(restored);
}

}  // namespace vantorq::gui
