/*
 * Turns a change of records into one undo step by comparing each record before and after the
 * change runs. undoable_change() takes the first versions, runs the change, takes the second ones
 * and keeps just the records whose content differs, each with the stamp the change left on it.
 * Undo and redo then both go through put_back(), which writes one of the two versions back where
 * the stamp still matches. The list of tracked records is shared by both directions, so the stamps
 * that one writes are those the other checks.
 */
#include "gui/undo/change_undo.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "gui/shared_values.h"
#include "gui/undo/undo_stack.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// A record as undo writes it back: its live version, or its absence (a
// deletion; for a setting, the empty value).
ChangeRecord absent(const RecordRef& ref) {
  // Empty stamp and null data: same_content() finds two absent versions equal, so a record missing
  // both before and after a change never enters a step.
  ChangeRecord gone = ChangeRecord::object();
  gone["uid"] = ref.uid;
  gone["kind"] = ref.kind;
  gone["updated"] = "";
  gone["deleted"] = true;
  gone["data"] = nullptr;
  return gone;
}

// Reads the record as it stands now; one the store lacks and one marked deleted both come back as
// the same absent() form.
ChangeRecord version_of(const Store& store, const RecordRef& ref) {
  auto local = store.local_record(ref.uid, ref.kind);
  if (!local || local->value("deleted", false)) return absent(ref);
  (*local)["deleted"] = false;
  return *local;
}

// Leaves out "updated", so a record saved again with the same data does not count as changed. A
// missing "data" compares as null.
bool same_content(const ChangeRecord& a, const ChangeRecord& b) {
  return a.value("deleted", false) == b.value("deleted", false) &&
         a.value("data", ChangeRecord()) == b.value("data", ChangeRecord());
}

struct Tracked {
  RecordRef ref;
  ChangeRecord before, after;
  std::string stamp;  // the local stamp right after this window's last write
};

// Empty when nothing was skipped, which StepOutcome reads as full success. With 1 of 3 records
// skipped it gives "1 of 3 changed since ...".
QString left_alone(int changed, int total) {
  if (changed == 0) return {};
  if (changed == total) return "Not undone: changed since (for example by a sync); left as it is";
  return QString("%1 of %2 changed since (for example by a sync) and were left as they are").arg(changed).arg(total);
}

// Writes the versions before (or after) the change of every record still as
// this window left it.
StepOutcome put_back(SharedValues& values, Store& store, std::vector<Tracked>& records, bool before) {
  std::vector<ChangeRecord> writes;
  std::vector<Tracked*> targets;
  int changed = 0;
  for (auto& r : records) {
    // Any other stamp means someone else wrote the record after this window did; writing here
    // would lose that newer edit.
    if (store._local_updated(r.ref.uid, r.ref.kind) != r.stamp) {
      ++changed;
      continue;
    }
    writes.push_back(before ? r.before : r.after);
    targets.push_back(&r);
  }
  try {
    // All versions go in one call, and a refusal is reported as nothing changed, with the stamps
    // left as they were.
    store.write_over(writes);
  } catch (const RefusedWrite& e) {
    return {QString("Nothing was changed: ") + QString::fromStdString(e.what()), false};
  }
  // The write gave the records new stamps. Without reading them again, the opposite direction
  // would take this window's own write for a foreign one and skip it.
  for (Tracked* t : targets) t->stamp = store._local_updated(t->ref.uid, t->ref.kind);
  if (std::any_of(targets.begin(), targets.end(), [](const Tracked* t) { return t->ref.kind == "setting"; }))
    values.reload_settings();
  return {left_alone(changed, static_cast<int>(records.size())), !targets.empty()};
}

}  // namespace

// Body identities are tried first, then the "setting:" prefix; whatever is left counts as a lift.
RecordRef ref_of(const std::string& uid) {
  if (auto kind = body_kind_of(uid); !kind.empty()) return {uid, std::string(kind)};
  if (uid.rfind("setting:", 0) == 0) return {uid, "setting"};
  return {uid, "lift"};
}

std::vector<RecordRef> session_refs(const Store& store, int week, int day) {
  std::vector<RecordRef> out;
  for (const auto& e : store.workout(week, day))
    if (e.id)
      if (auto uid = store.lift_uid(*e.id); uid && !uid->empty()) out.push_back(lift_ref(*uid));
  return out;
}

int undoable_change(SharedValues& values, Store& store, const std::function<QString(int)>& text_of,
                    std::vector<RecordRef> refs, const std::function<void()>& change,
                    const std::function<std::vector<RecordRef>()>& refs_after, bool rebuild) {
  // Must be read before change() runs; before[i] belongs to refs[i] from here to the end.
  std::vector<ChangeRecord> before;
  for (const auto& r : refs) before.push_back(version_of(store, r));
  try {
    change();
  } catch (const RefusedWrite& e) {
    // Nothing of the change was kept: say why, and leave what was typed for correcting.
    values.dialogs().error(values.window, "Not saved", QString::fromStdString(e.what()));
    return -1;
  }
  if (refs_after)
    for (auto& r : refs_after())
      if (std::none_of(refs.begin(), refs.end(), [&](const RecordRef& o) { return o.uid == r.uid; })) {
        // New since the change: before it, there was nothing to keep.
        refs.push_back(r);
        before.push_back(absent(r));
      }
  auto records = std::make_shared<std::vector<Tracked>>();
  // The stamp is read after the change, so it is the one put_back() will find if nobody else
  // writes the record.
  for (std::size_t i = 0; i < refs.size(); ++i) {
    ChangeRecord after = version_of(store, refs[i]);
    if (same_content(before[i], after)) continue;
    records->push_back({refs[i], before[i], after, store._local_updated(refs[i].uid, refs[i].kind)});
  }
  if (records->empty() || !values.undo) return static_cast<int>(records->size());
  // The step keeps plain pointers, so the store and the shared values must outlive the history
  // that holds it.
  Store* s = &store;
  SharedValues* v = &values;
  values.undo->push(UndoStep{text_of(static_cast<int>(records->size())),
                             [s, v, records, rebuild] {
                               StepOutcome outcome = put_back(*v, *s, *records, true);
                               v->refresh(rebuild);
                               return outcome;
                             },
                             [s, v, records, rebuild] {
                               StepOutcome outcome = put_back(*v, *s, *records, false);
                               v->refresh(rebuild);
                               return outcome;
                             }});
  return static_cast<int>(records->size());
}

}  // namespace vantorq::gui
