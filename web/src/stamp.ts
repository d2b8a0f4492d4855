// Change stamps: UTC with microseconds, "YYYY-MM-DDTHH:MM:SS.ffffffZ", the
// form every device writes and compares as text. The clock gives
// milliseconds; the three digits after them keep stamps taken in the same
// millisecond apart and in order.

let last = "";

export function changeStamp(now: Date = new Date()): string {
  let s = now.toISOString().replace("Z", "000Z");
  if (s <= last) s = after(last);
  last = s;
  return s;
}

// The stamp one microsecond after `s` (within the same second: a page never
// writes a million records a second).
function after(s: string): string {
  const micros = Number(s.slice(20, 26)) + 1;
  if (micros > 999999) return s;
  return s.slice(0, 20) + String(micros).padStart(6, "0") + "Z";
}
