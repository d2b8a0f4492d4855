/*
 * Shows Qt's message boxes and file dialogs and hands the keyboard focus back when they close. The
 * modal functions create a FocusKeeper first, so its destructor runs after the box has gone.
 * Opening and saving share run_file_dialog(), which starts in dialog_folder() and passes an
 * accepted file to remember_folder(). The remembered folder is a static value, kept until the
 * program ends.
 */
#include "gui/dialogs/dialogs.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>

namespace vantorq::gui {

namespace {

// Returned by reference so that remember_folder() can assign to it; empty until a file has been
// chosen.
QString& last_folder() {
  static QString folder;
  return folder;
}

class StyleIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override {
    QStyle* s = QApplication::style();
    switch (type) {
      case Computer:
        return s->standardIcon(QStyle::SP_ComputerIcon);
      case Desktop:
        return s->standardIcon(QStyle::SP_DesktopIcon);
      case Trashcan:
        return s->standardIcon(QStyle::SP_TrashIcon);
      case Network:
        return s->standardIcon(QStyle::SP_DriveNetIcon);
      case Drive:
        return s->standardIcon(QStyle::SP_DriveHDIcon);
      case Folder:
        return s->standardIcon(QStyle::SP_DirIcon);
      case File:
        return s->standardIcon(QStyle::SP_FileIcon);
    }
    // Reached for a value outside the listed types, so the function returns an icon on every path.
    return s->standardIcon(QStyle::SP_FileIcon);
  }
  QIcon icon(const QFileInfo& info) const override {
    QStyle* s = QApplication::style();
    // Tested before isDir(), because a root is a directory too and would get the folder icon.
    if (info.isRoot()) return s->standardIcon(QStyle::SP_DriveHDIcon);
    if (info.isDir()) return s->standardIcon(info.isSymLink() ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon);
    return s->standardIcon(info.isSymLink() ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
  }
};

}  // namespace

// When no widget has the focus, the window and name stay empty and restore() does nothing.
FocusKeeper::FocusKeeper() : had_(QApplication::focusWidget()) {
  if (had_) {
    name_ = had_->objectName();
    window_ = had_->window();
  }
}

void FocusKeeper::restore() {
  QWidget* target = had_.data();
  // The QPointer turns null once the widget is deleted. An unnamed widget can't be found again, so
  // the focus is then left alone.
  if (!target && window_ && !name_.isEmpty()) target = window_->findChild<QWidget*>(name_);
  if (target && target->isVisible() && target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
}

QString dialog_folder() {
  // Checked on each call, since the folder may have been removed or unmounted after it was
  // remembered.
  if (!last_folder().isEmpty() && QFileInfo(last_folder()).isDir()) return last_folder();
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs;
  return QDir::homePath();
}

void remember_folder(const QString& file) {
  // Keeps the folder part: "/data/logs/a.csv" gives "/data/logs". An empty name leaves the old
  // folder in place.
  if (!file.isEmpty()) last_folder() = QFileInfo(file).absolutePath();
}

QString run_file_dialog(QWidget* parent, const QString& caption, const QString& proposed_name, const QString& filter,
                        const QString& default_suffix, bool save) {
  FocusKeeper keep;
  // The dialog doesn't own its icon provider, so the provider has to outlive it; a static one
  // serves later dialogs as well.
  static StyleIconProvider icons;
  QFileDialog dialog(parent, caption, dialog_folder(), filter);
  // The icon provider takes effect in Qt's own dialog, not in the platform's native one.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&icons);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!default_suffix.isEmpty()) dialog.setDefaultSuffix(default_suffix);
  if (!proposed_name.isEmpty()) dialog.selectFile(proposed_name);
  // Cancelling returns before remember_folder(), so the next dialog opens where this one did.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString file = dialog.selectedFiles().front();
  remember_folder(file);
  return file;
}

void Dialogs::error(QWidget* parent, const QString& title, const QString& text) {
  FocusKeeper keep;
  QMessageBox::critical(parent, title, text);
}

void Dialogs::warning(QWidget* parent, const QString& title, const QString& text) {
  FocusKeeper keep;
  QMessageBox::warning(parent, title, text);
}

void Dialogs::info(QWidget* parent, const QString& title, const QString& text) {
  FocusKeeper keep;
  QMessageBox::information(parent, title, text);
}

bool Dialogs::confirm(QWidget* parent, const QString& title, const QString& text) {
  FocusKeeper keep;
  // Closing the box without an answer counts as no.
  return QMessageBox::question(parent, title, text) == QMessageBox::Yes;
}

QString Dialogs::save_file(QWidget* parent, const QString& caption, const QString& proposed_name, const QString& filter,
                           const QString& default_suffix) {
  return run_file_dialog(parent, caption, proposed_name, filter, default_suffix, true);
}

QString Dialogs::open_file(QWidget* parent, const QString& caption, const QString& filter) {
  return run_file_dialog(parent, caption, {}, filter, {}, false);
}

void Dialogs::open_url(const QString& url) {
  QUrl u(url);
  if (u.scheme() == "http" || u.scheme() == "https") QDesktopServices::openUrl(u);
}

}  // namespace vantorq::gui
