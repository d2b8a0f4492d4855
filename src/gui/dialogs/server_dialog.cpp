/*
 * Takes a server address from the user and, separately, asks whether to accept a certificate. The
 * dialog closes with OK only when the cleaned address passes the check; otherwise the reason
 * appears under the field and the dialog stays open. Neither part stores anything: callers read
 * address() or the returned bool and act on it.
 */
#include "gui/dialogs/server_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/shared_values.h"
#include "gui/theme/theme.h"

namespace vantorq::gui {

ServerDialog::ServerDialog(const QString& current, QWidget* parent) : QDialog(parent) {
  setObjectName("server_dialog");
  setWindowTitle("Cloud server");
  auto* col = new QVBoxLayout(this);
  auto* intro = new QLabel(
      "Address of the server that keeps your backup: https://, or http:// for a server on this computer.", this);
  intro->setWordWrap(true);
  col->addWidget(intro);
  edit_ = new QLineEdit(current, this);
  edit_->setObjectName("server_address");
  edit_->setMinimumWidth(360);
  edit_->setPlaceholderText(qs(DEFAULT_SERVER));
  col->addWidget(edit_);
  problem_ = new QLabel(this);
  problem_->setObjectName("server_problem");
  problem_->setWordWrap(true);
  set_text_look(problem_, WARN_RED);
  // Hidden until accept() finds a problem, so the empty label takes no room in the layout.
  problem_->hide();
  col->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* fallback = buttons->addButton("Default server", QDialogButtonBox::ResetRole);
  fallback->setObjectName("server_default");
  buttons->button(QDialogButtonBox::Ok)->setObjectName("server_ok");
  // This button only fills the field and clears an old message; the dialog stays open until OK is
  // pressed.
  connect(fallback, &QPushButton::clicked, this, [this] {
    edit_->setText(qs(DEFAULT_SERVER));
    problem_->hide();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &ServerDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ServerDialog::reject);
  col->addWidget(buttons);
  edit_->setFocus();
  // With everything selected, typing replaces the current address at once.
  edit_->selectAll();
}

QString ServerDialog::address() const { return qs(clean_server_address(edit_->text().toStdString())); }

void ServerDialog::accept() {
  // The check sees the cleaned address, the same text a caller gets from address(), while the
  // field keeps what was typed.
  if (auto problem = server_address_problem(address().toStdString())) {
    problem_->setText(qs(*problem));
    problem_->show();
    // Taller by as many lines as the message wraps onto, so none of it is cut.
    layout()->activate();
    // A wrapped label's height depends on its width, so the need is worked out for the present
    // width. The dialog only grows: at height 200, a need of 240 resizes it and a need of 180
    // leaves it alone.
    const int need =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : layout()->totalSizeHint().height();
    if (height() < need) resize(width(), need);
    edit_->setFocus();
    return;
  }
  QDialog::accept();
}

bool ask_to_trust(QWidget* parent, const ServerCheck& check) {
  FocusKeeper keep;
  // One arg() call fills both places, so a percent sequence inside the address can't be taken for
  // the second placeholder.
  QMessageBox box(
      QMessageBox::Warning, "Cloud server",
      QString("This system doesn't trust the certificate of %1 (%2).").arg(qs(check.address), qs(check.problem)),
      QMessageBox::NoButton, parent);
  box.setInformativeText(QString("SHA-256 fingerprint:\n%1\n\nTrust it only if it is the fingerprint your server "
                                 "printed when it started. It will be trusted on this device only.")
                             .arg(qs(check.fingerprint)));
  // Lets the fingerprint be selected and copied for comparison.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPushButton* trust = box.addButton("Trust this certificate", QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(cancel);
  // Escape and closing the box count as Cancel too, so trusting takes a deliberate choice of the
  // other button.
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == trust;
}

}  // namespace vantorq::gui
