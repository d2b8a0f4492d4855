// One exercise of the session at the bar: the plan and where the weight comes
// from, a row per set with steppers, Done and the plates per side, + Add set,
// the note, and the exercise's last sessions.

import { Component } from "preact";
import { useState } from "preact/hooks";
import { Block, Row, shown, typed } from "./model";

interface Props {
  block: Block;
  index: number;
  rows: Row[];
  note: string;
  increment: number;
  unit: string;
  heightUnit: string;
  onEdit: (k: number, patch: Partial<Row>) => void;
  onDone: (k: number) => void;
  onAdd: () => void;
  onNote: (text: string) => void;
}

function step(text: string, by: number): string {
  const v = (typed(text) ?? 0) + by;
  return v > 0 ? shown(v) : "";
}

function Stepper(props: { label: string; value: string; by: number; id: string; onChange: (v: string) => void }) {
  return (
    <div class="stepper">
      <button class="step" aria-label={`${props.label} down`} onClick={() => props.onChange(step(props.value, -props.by))}>
        −
      </button>
      <input
        id={props.id}
        aria-label={props.label}
        inputMode="decimal"
        value={props.value}
        onChange={(e) => props.onChange((e.target as HTMLInputElement).value.trim())}
      />
      <button class="step" aria-label={`${props.label} up`} onClick={() => props.onChange(step(props.value, props.by))}>
        +
      </button>
    </div>
  );
}

interface SetProps {
  k: number;
  row: Row;
  uid: string;
  exercise: string;
  index: number;
  plates: string | undefined;
  unit: string;
  plyo: boolean;
  increment: number;
  onEdit: (k: number, patch: Partial<Row>) => void;
  onDone: (k: number) => void;
}

// One set's row. It is drawn again only when what it shows changed, so that a
// tap redraws one row, not the whole session; its handlers read the newest
// props when they run (Preact hands them over even when it skips the drawing).
class SetRow extends Component<SetProps> {
  shouldComponentUpdate(next: SetProps) {
    const a = this.props;
    const r = a.row;
    const n = next.row;
    return (
      r.weight !== n.weight ||
      r.reps !== n.reps ||
      r.rpe !== n.rpe ||
      r.done !== n.done ||
      r.target !== n.target ||
      a.uid !== next.uid ||
      a.exercise !== next.exercise ||
      a.index !== next.index ||
      a.plates !== next.plates ||
      a.unit !== next.unit ||
      a.plyo !== next.plyo ||
      a.increment !== next.increment
    );
  }

  edit = (patch: Partial<Row>) => this.props.onEdit(this.props.k, patch);

  render() {
    const { k, row: r, exercise, index, plates, unit, plyo, increment } = this.props;
    return (
      <div class={"set" + (r.done ? " done" : "")} data-uid={this.props.uid}>
        <div class="target">
          <span>
            Set {k}: {r.target}
          </span>
          {plates && <span class="plates">{plates} a side</span>}
        </div>
        <div class="inputs">
          <Stepper
            label={`${exercise} set ${k} ${plyo ? "result" : "weight"} (${unit})`}
            id={`w-${index}-${k}`}
            value={r.weight}
            by={plyo ? 1 : increment}
            onChange={(v) => this.edit({ weight: v })}
          />
          <Stepper label={`${exercise} set ${k} reps`} id={`r-${index}-${k}`} value={r.reps} by={1} onChange={(v) => this.edit({ reps: v })} />
        </div>
        <div class="inputs">
          <label class="rpe">
            RPE
            <input
              inputMode="decimal"
              aria-label={`${exercise} set ${k} RPE`}
              value={r.rpe}
              onChange={(e) => this.edit({ rpe: (e.target as HTMLInputElement).value.trim() })}
            />
          </label>
          <button class={"donebtn" + (r.done ? " on" : "")} aria-pressed={r.done} onClick={() => this.props.onDone(this.props.k)}>
            {r.done ? "✓ Done" : "Done"}
          </button>
        </div>
      </div>
    );
  }
}

export function Bar(p: Props) {
  const [history, setHistory] = useState(false);
  const b = p.block;
  const plyo = b.category === "plyo";
  const unit = plyo ? p.heightUnit : p.unit;
  return (
    <section class={"block " + b.category} data-exercise={b.exercise}>
      <h2>{b.exercise}</h2>
      <div class="plan">
        {b.scheme}
        {b.plan_note ? ` - ${b.plan_note}` : ""}
      </div>
      <div class="source">{b.source}</div>
      {p.rows.map((r, i) => (
        <SetRow
          key={i + 1}
          k={i + 1}
          row={r}
          uid={b.uid_prefix + (i + 1)}
          exercise={b.exercise}
          index={p.index}
          plates={b.plates[shown(typed(r.weight) ?? 0)]}
          unit={unit}
          plyo={plyo}
          increment={p.increment}
          onEdit={p.onEdit}
          onDone={p.onDone}
        />
      ))}
      <div class="blockactions">
        <button class="add" onClick={p.onAdd}>
          + Add set
        </button>
        {b.history.length > 0 && <button onClick={() => setHistory(!history)}>{history ? "Hide last sessions" : "Last sessions"}</button>}
      </div>
      {history && (
        <ul class="history">
          {b.history.map((h) => (
            <li>
              {h.date}: {h.sets.join(", ")}
            </li>
          ))}
        </ul>
      )}
      <textarea
        class="note"
        placeholder="Note on this exercise"
        aria-label={`${b.exercise} note`}
        value={p.note}
        onChange={(e) => p.onNote((e.target as HTMLTextAreaElement).value)}
      />
    </section>
  );
}
