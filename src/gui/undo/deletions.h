#pragma once
// Deleting records from the window so that they can be brought back: each
// deletion is one undo step and shows the undo bar; the "Recently deleted"
// dialog restores what the store kept from the last 30 days.

#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

#include "gui/shared_values.h"

class QListWidget;

namespace vantorq {
class Store;
}

namespace vantorq::gui {

class UndoStack;

// The identities of the sets among table row ids ("lift-<row id>"); other
// rows, and sets without an identity, are passed over.
std::vector<std::string> lift_uids_of_rows(const Store& store, const QStringList& ids);

// Deletes the records by identity, pushes the undo step ("Deleted 3 sets")
// and refreshes the window. `noun` is the singular ("set"); returns how many
// were deleted.
int delete_with_undo(SharedValues& values, Store& store, const std::vector<std::string>& uids, const QString& noun);

// The records deleted in the last 30 days, newest first, with "Restore".
class RecentlyDeletedDialog : public QDialog {
 public:
  RecentlyDeletedDialog(SharedValues& values, Store& store, QWidget* parent = nullptr);
  // Restores the selected records (all listed ones when none is selected is
  // not assumed: nothing selected restores nothing); returns how many.
  int restore_selected();
  QListWidget* list() const { return list_; }
  void reload();

 private:
  SharedValues& values_;
  Store& store_;
  QListWidget* list_;
};

}  // namespace vantorq::gui
