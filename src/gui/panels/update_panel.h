#pragma once
// "App updates" panel on the Start tab and the update bar above the tabs.
// The release check runs on a short-lived worker thread; its answer comes
// back to the UI thread through a queued call.

#include <QGroupBox>

#include <memory>
#include <optional>
#include <string>

#include "gui/shared_values.h"
#include "vantorq/net/updates.h"

class QFrame;
class QLabel;

namespace vantorq::gui {

// `fetch` (the real service when empty) that writes into `reason` why it
// failed before passing the failure on: a fetch error or an answer that is not
// a release.
updates::Fetch fetch_noting_failure(updates::Fetch fetch, std::shared_ptr<std::string> reason);

class UpdatePanel : public QGroupBox {
 public:
  UpdatePanel(SharedValues& values, std::shared_ptr<Store> store, QFrame* bar, updates::Fetch fetch,
              std::string platform, QWidget* parent = nullptr);

  // Starts a check on a worker; forced checks ask the service even when a
  // recent answer is cached, and show "Checking..." meanwhile.
  void check_updates(bool force = true);
  // The check's answer, on the UI thread. `failure` is why the service could
  // not be asked (empty when it answered or the cache did).
  void show_update(const std::optional<Update>& update, bool asked, const std::string& failure = {});

  QLabel* status() const { return status_; }
  int checks_finished() const { return finished_; }

 private:
  SharedValues& values_;
  std::shared_ptr<Store> store_;
  QFrame* bar_;
  updates::Fetch fetch_;
  std::string platform_;
  QLabel* status_ = nullptr;
  int finished_ = 0;
};

}  // namespace vantorq::gui
