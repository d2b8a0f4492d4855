// A copy of what the first screen shows, kept in localStorage so that the app
// can draw it at once when it opens, before IndexedDB is even open: the week
// of today's session as last shown, the theme and the waiting records. Screen
// data only: the token never goes here (it stays in IndexedDB), and signing
// out removes the copy. IndexedDB stays what counts: it is read right after
// the first drawing, and what it holds is shown then.

import type { ChangeRecord } from "./db";
import { localDate, sessionFor, Week } from "./model";

const KEY = "vantorq-screen";
const FORM = 1; // raised when the copy's form changes: an older copy is then ignored

export interface Screen {
  theme: string;
  week: Week;
  day: number;
  queue: ChangeRecord[];
}

// The week of a date's session, if `week` is it, and that session's day.
function todaysDay(week: Week, date: string): number | undefined {
  if (!Array.isArray(week.calendar) || week.calendar.length === 0) return undefined;
  const [w, d] = sessionFor(week.calendar, date);
  return w === week.week && d >= 0 && d < week.days.length ? d : undefined;
}

let home: Week | undefined; // today's week, as last kept

// The kept copy, when there is one for today's session; else undefined.
export function readScreen(date = localDate()): Screen | undefined {
  try {
    const text = localStorage.getItem(KEY);
    if (!text) return undefined;
    const s = JSON.parse(text);
    if (s?.form !== FORM || !s.week || !Array.isArray(s.week.days) || !Array.isArray(s.queue)) return undefined;
    home = s.week;
    const day = todaysDay(s.week, date);
    if (day === undefined) return undefined;
    return { theme: s.theme === "light" ? "light" : "dark", week: s.week, day, queue: s.queue };
  } catch {
    return undefined; // storage refused or a damaged copy: the app reads IndexedDB instead
  }
}

// Keeps the copy: `week` becomes the kept week when it is today's; another
// week shown leaves the kept one, with the theme and queue brought up to date.
export function keepScreen(theme: string, week: Week, queue: ChangeRecord[], date = localDate()): void {
  if (todaysDay(week, date) !== undefined) home = week;
  if (!home) return;
  try {
    localStorage.setItem(KEY, JSON.stringify({ form: FORM, theme, week: home, queue }));
  } catch {
    // full or refused: the next opening reads IndexedDB, as without a copy
  }
}

export function forgetScreen(): void {
  home = undefined;
  try {
    localStorage.removeItem(KEY);
  } catch {
    // nothing kept
  }
}
