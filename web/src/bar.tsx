// One exercise of the session at the bar: the plan and where the weight comes
// from, a row per set with steppers, Done and the plates per side, + Add set,
// the note, and the exercise's last sessions.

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
      {p.rows.map((r, i) => {
        const k = i + 1;
        const plates = b.plates[shown(typed(r.weight) ?? 0)];
        return (
          <div class={"set" + (r.done ? " done" : "")} data-uid={b.uid_prefix + k} key={k}>
            <div class="target">
              <span>
                Set {k}: {r.target}
              </span>
              {plates && <span class="plates">{plates} a side</span>}
            </div>
            <div class="inputs">
              <Stepper
                label={`${b.exercise} set ${k} ${plyo ? "result" : "weight"} (${unit})`}
                id={`w-${p.index}-${k}`}
                value={r.weight}
                by={plyo ? 1 : p.increment}
                onChange={(v) => p.onEdit(k, { weight: v })}
              />
              <Stepper label={`${b.exercise} set ${k} reps`} id={`r-${p.index}-${k}`} value={r.reps} by={1} onChange={(v) => p.onEdit(k, { reps: v })} />
            </div>
            <div class="inputs">
              <label class="rpe">
                RPE
                <input
                  inputMode="decimal"
                  aria-label={`${b.exercise} set ${k} RPE`}
                  value={r.rpe}
                  onChange={(e) => p.onEdit(k, { rpe: (e.target as HTMLInputElement).value.trim() })}
                />
              </label>
              <button class={"donebtn" + (r.done ? " on" : "")} aria-pressed={r.done} onClick={() => p.onDone(k)}>
                {r.done ? "✓ Done" : "Done"}
              </button>
            </div>
          </div>
        );
      })}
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
