#pragma once
// Changes made in the window as undo steps: the records a change touches are
// read before and after it, undo writes the "before" versions back and redo
// the "after" ones, each as this device's newest change (so they sync). A
// record that changed since (for example through a sync) is left alone and
// the step says so.

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "vantorq/common/record_names.h"

namespace vantorq {
class Store;
}

namespace vantorq::gui {

struct SharedValues;

// One record the window may change.
struct RecordRef {
  std::string uid;
  std::string kind;  // "lift", "bodyweight", "bodyfat", "setting"
};
inline RecordRef lift_ref(std::string uid) { return {std::move(uid), "lift"}; }
inline RecordRef bodyweight_ref(int week) { return {bodyweight_uid(week), "bodyweight"}; }
inline RecordRef bodyfat_ref(int month) { return {bodyfat_uid(month), "bodyfat"}; }
inline RecordRef setting_ref(const std::string& key) { return {"setting:" + key, "setting"}; }
// The kind of an identity as delete_records() reads it.
RecordRef ref_of(const std::string& uid);

// Runs `change` and, when it changed any of the records of `refs` (or of the
// ones `refs_after` names once it has run), pushes one undo step called
// `text` onto the window's history. Undo and redo refresh the window, with
// the workout editor redrawn when `rebuild`. Returns how many records changed.
// `text_of` names the step from the number of records changed. When the store
// refuses the change (RefusedWrite) nothing was kept: the message is shown in
// an error box and the result is -1.
int undoable_change(SharedValues& values, Store& store, const std::function<QString(int changed)>& text_of,
                    std::vector<RecordRef> refs, const std::function<void()>& change,
                    const std::function<std::vector<RecordRef>()>& refs_after = {}, bool rebuild = false);
inline int undoable_change(SharedValues& values, Store& store, const QString& text, std::vector<RecordRef> refs,
                           const std::function<void()>& change,
                           const std::function<std::vector<RecordRef>()>& refs_after = {}, bool rebuild = false) {
  return undoable_change(
      values, store, [text](int) { return text; }, std::move(refs), change, refs_after, rebuild);
}

// The identities of the sets saved for one session.
std::vector<RecordRef> session_refs(const Store& store, int week, int day);

}  // namespace vantorq::gui
