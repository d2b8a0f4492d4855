// The phone app: sign-in, the session of the day pre-filled by the server,
// logging at the bar, the week, and the offline queue with its sync.

import { render } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { call, Refused, SignedOut, Unreachable } from "./api";
import { ChangeRecord, kvDelete, kvGet, kvSet, queueAll, queuePut, readFirst } from "./db";
import {
  Block,
  bodyweightRecord,
  Day,
  localDate,
  noteOf,
  overlay,
  Row,
  sessionFor,
  setRecord,
  shown,
  typed,
  Week,
} from "./model";
import { Bar } from "./bar";
import { forgetScreen, keepScreen, readScreen } from "./screen";
import { changeStamp } from "./stamp";
import { syncOnce } from "./sync";

type Phase = "loading" | "signin" | "main";

const USED_KEY = "vantorq-used"; // in localStorage: this browser had signed in before
const FIRST_BLOCKS = 2; // the exercises a phone's screen shows at first, drawn before the others
const RETRIES = 6; // quick tries of a sync that found no connection while the browser says online

// What the first screen shows, read from the phone's own storage before
// anything is drawn and before any network request.
interface FirstScreen {
  linked: string; // what to tell when a link from the desktop failed, or ""
  theme: string;
  token: boolean;
  edition: boolean;
  calendar: [number, number, string][] | undefined;
  w: number; // the session of today (or the next one)
  d: number;
  week: Week | undefined; // its week as last kept
  queue: ChangeRecord[];
}

async function readFirstScreen(): Promise<FirstScreen> {
  const linked = await linkFromAddress();
  let w = 0;
  let d = 0;
  const { values, queue } = await readFirst(["theme", "token", "calendar", "current_week", "edition"], (got) => {
    const calendar = got.get("calendar") as [number, number, string][] | undefined;
    w = (got.get("current_week") as number | undefined) ?? 0;
    if (calendar) [w, d] = sessionFor(calendar, localDate());
    return ["week:" + w];
  });
  return {
    linked,
    theme: (values.get("theme") as string | undefined) ?? "dark",
    token: !!values.get("token"),
    edition: !!values.get("edition"),
    calendar: values.get("calendar") as [number, number, string][] | undefined,
    w,
    d,
    week: values.get("week:" + w) as Week | undefined,
    queue,
  };
}

// The first screen from the copy kept in localStorage (see screen.ts), drawn
// before IndexedDB is read; undefined when there is none for today, or when
// the app was opened by a link from the desktop.
function copiedFirstScreen(): FirstScreen | undefined {
  if (location.hash.startsWith("#link=")) return undefined;
  const s = readScreen();
  if (!s) return undefined;
  return {
    linked: "",
    theme: s.theme,
    token: true,
    edition: true,
    calendar: s.week.calendar,
    w: s.week.week,
    d: s.day,
    week: s.week,
    queue: s.queue,
  };
}

// `copied`: `first` came from the localStorage copy, and IndexedDB is read when drawn.
function App(props: { first: FirstScreen; copied?: boolean }) {
  const first = props.first;
  const [phase, setPhase] = useState<Phase>(first.token ? "main" : "signin");
  const [week, setWeek] = useState<Week | null>(first.week ?? null);
  const [dayIdx, setDayIdx] = useState(first.d);
  const [view, setView] = useState<"day" | "week" | "gear">("day");
  const [waiting, setWaiting] = useState<Map<string, ChangeRecord>>(() => new Map(first.queue.map((r) => [r.uid, r])));
  const [online, setOnline] = useState(navigator.onLine);
  const [status, setStatus] = useState("");
  const [notice, setNotice] = useState(first.linked);
  const [records, setRecords] = useState<string[]>([]);
  const [theme, setTheme] = useState(first.theme);
  const [menu, setMenu] = useState(false);
  const [installer, setInstaller] = useState<any>(null);
  const [rest, setRest] = useState<{ until: number; length: number } | null>(null);
  // The first drawing holds the blocks a phone's screen shows; the others follow a frame later.
  const [allBlocks, setAllBlocks] = useState(false);
  const syncing = useRef(false);
  const syncTimer = useRef<number | undefined>(undefined);
  const retryTimer = useRef<number | undefined>(undefined);
  const weekRef = useRef<Week | null>(null);
  weekRef.current = week;

  const reloadWaiting = async () => {
    const all = await queueAll();
    setWaiting(new Map(all.map((r) => [r.uid, r])));
    return all;
  };

  // Fetches a week from the server and keeps it for offline use; the kept copy when offline.
  const loadWeek = async (w: number, quiet = false): Promise<Week | null> => {
    try {
      const fresh = await call<Week>("GET", `/api/week?week=${w}` + (await gearQuery()));
      await kvSet("week:" + w, fresh);
      await kvSet("calendar", fresh.calendar);
      await kvSet("edition", fresh.edition);
      await kvSet("current_week", w);
      setWeek(fresh);
      return fresh;
    } catch (e) {
      if (e instanceof SignedOut) {
        signedOut(e.message);
        return null;
      }
      const kept = await kvGet<Week>("week:" + w);
      if (kept) {
        await kvSet("current_week", w);
        setWeek(kept);
      } else if (!quiet) {
        setNotice("Week " + w + " isn't on this phone yet. Connect once to load it.");
      }
      return kept ?? null;
    }
  };

  const signedOut = (message: string) => {
    forgetScreen();
    setNotice(message + " Your logged sets stay on this phone and are sent after you sign in.");
    setPhase("signin");
  };

  // Sends what waits, takes in the other devices' changes and shows the week again.
  // `attempt` counts the tries in a row that found no connection (see below).
  const sync = async (why = "", attempt = 0) => {
    if (syncing.current) return;
    window.clearTimeout(retryTimer.current);
    const edition = (await kvGet<string>("edition")) ?? weekRef.current?.edition;
    if (!edition || !(await kvGet<string>("token"))) return;
    syncing.current = true;
    performance.mark("sync:start");
    setStatus("Syncing...");
    const touched = new Set((await queueAll()).map((r) => (r.data ? `${r.data.week}:${r.data.day}` : "")));
    try {
      const w = weekRef.current?.week ?? (await kvGet<number>("current_week")) ?? 0;
      const result = await syncOnce(edition, async () => {
        performance.mark("sync:pushed");
        const fresh = await loadWeek(w, true);
        if (!fresh || fresh !== weekRef.current) {
          if (!fresh) throw new Unreachable("The week couldn't be loaded.");
        }
        if (fresh) await tellRecords(fresh, touched);
      });
      performance.mark("sync:week");
      await reloadWaiting();
      performance.mark("sync:done");
      const t = new Date();
      setStatus(
        result.refused
          ? result.refused
          : `Synced ${String(t.getHours()).padStart(2, "0")}:${String(t.getMinutes()).padStart(2, "0")}` +
              (result.sent ? ` - sent ${result.sent}` : ""),
      );
      if (why) setNotice(why);
    } catch (e: any) {
      if (e instanceof SignedOut) signedOut(e.message);
      else if (e instanceof Unreachable) {
        setStatus("Offline - will sync when the connection is back");
        // The browser says "online" before its connection carries requests (a phone's radio waking up, or
        // the first request right at the online event refused as offline): tried again soon, 0.1 s, then
        // twice as long each time, up to 3.2 s; after that the periodic retry takes over.
        if (navigator.onLine && attempt < RETRIES)
          retryTimer.current = window.setTimeout(() => sync(why, attempt + 1), 100 * 2 ** attempt);
      } else setStatus(e?.message ?? String(e));
    } finally {
      syncing.current = false;
    }
  };

  const syncSoon = () => {
    window.clearTimeout(syncTimer.current);
    syncTimer.current = window.setTimeout(() => navigator.onLine && sync(), 1500);
  };

  // New records of the sessions just sent, each told once.
  const tellRecords = async (w: Week, touched: Set<string>) => {
    const told = new Set((await kvGet<string[]>("told")) ?? []);
    const fresh: string[] = [];
    for (const d of w.days) {
      if (!touched.has(`${d.week}:${d.day}`)) continue;
      for (const r of d.records) {
        const key = `${d.week}:${d.day}:${r}`;
        if (!told.has(key)) {
          told.add(key);
          fresh.push(r);
        }
      }
    }
    if (fresh.length) {
      await kvSet("told", [...told]);
      setRecords(fresh);
    }
  };

  // Drawn at once from what the phone keeps (given, or read again after a
  // sign-in); then, when online, the week is fetched and a sync runs.
  const start = async (given?: FirstScreen) => {
    const f = given ?? (await readFirstScreen());
    if (!given) {
      setTheme(f.theme);
      setWaiting(new Map(f.queue.map((r) => [r.uid, r])));
      if (f.linked) setNotice(f.linked);
      if (f.week) setWeek(f.week);
      setDayIdx(f.d);
    }
    if (!f.token) {
      forgetScreen();
      if (!f.linked && localStorage.getItem(USED_KEY) && !f.edition && f.queue.length === 0)
        setNotice(
          "This phone's copy was cleared by the browser. Nothing is lost on the server: sign in to load your log again.",
        );
      setPhase("signin");
      return;
    }
    setPhase("main");
    if (navigator.onLine) {
      const fresh = await loadWeek(f.w);
      if (fresh && !f.calendar) {
        const [tw, td] = sessionFor(fresh.calendar, localDate());
        setDayIdx(td);
        if (tw !== f.w) await loadWeek(tw);
      }
      await sync();
    } else if (!f.week) {
      setNotice("Offline, and no week is on this phone yet. Connect once to load it.");
    }
  };

  useEffect(() => {
    requestAnimationFrame(() => window.setTimeout(() => setAllBlocks(true), 0));
    start(props.copied ? undefined : first);
    const up = () => {
      setOnline(true);
      sync();
    };
    const down = () => {
      setOnline(false);
      setStatus("Offline - sets are kept on this phone");
    };
    const prompt = (e: Event) => {
      e.preventDefault();
      setInstaller(e);
    };
    window.addEventListener("online", up);
    window.addEventListener("offline", down);
    window.addEventListener("beforeinstallprompt", prompt);
    // A connection that says it is up may still fail: what waits is tried again now and then.
    const retry = window.setInterval(() => navigator.onLine && queueAll().then((q) => void (q.length > 0 && sync())), 30000);
    const channel = "BroadcastChannel" in window ? new BroadcastChannel("vantorq") : null;
    if (channel) channel.onmessage = () => reloadWaiting();
    return () => {
      window.removeEventListener("online", up);
      window.removeEventListener("offline", down);
      window.removeEventListener("beforeinstallprompt", prompt);
      window.clearInterval(retry);
      window.clearTimeout(retryTimer.current);
      channel?.close();
    };
  }, []);

  useEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);

  // The copy for the next opening, kept a moment after the screen changes
  // (not during a tap), or at once when the app goes to the background
  // before that (not again: leaving a page costs its next opening the time).
  useEffect(() => {
    if (phase !== "main" || !week) return;
    let kept = false;
    const keep = () => {
      if (kept) return;
      kept = true;
      keepScreen(theme, week, [...waiting.values()]);
    };
    const t = window.setTimeout(keep, 400);
    const hidden = () => document.visibilityState === "hidden" && keep();
    document.addEventListener("visibilitychange", hidden);
    return () => {
      window.clearTimeout(t);
      document.removeEventListener("visibilitychange", hidden);
    };
  }, [phase, week, waiting, theme]);

  const announce = () => {
    if ("BroadcastChannel" in window) {
      const c = new BroadcastChannel("vantorq");
      c.postMessage("queue");
      c.close();
    }
  };

  // Shows the change at once, then keeps it on the phone and sends it soon.
  const queue = async (recs: ChangeRecord[]) => {
    setWaiting((now) => {
      const next = new Map(now);
      for (const r of recs) next.set(r.uid, r);
      return next;
    });
    // The shown map holds these already: a tap costs one drawing, not two.
    await queuePut(recs);
    announce();
    syncSoon();
  };

  if (phase === "loading") return <main class="center">Loading...</main>;
  if (phase === "signin")
    return (
      <SignIn
        notice={notice}
        waiting={waiting.size}
        onDone={async () => {
          localStorage.setItem(USED_KEY, "1");
          setNotice("");
          setPhase("loading");
          await start();
        }}
      />
    );

  const day: Day | undefined = week?.days[dayIdx];
  const stampNow = () => changeStamp();

  const rowsOf = (b: Block) => overlay(b, waiting);
  const blockWith = (b: Block, note: string): Block => ({ ...b, note });

  const editRow = (b: Block, k: number, patch: Partial<Row>) => {
    if (!day) return;
    const rows = rowsOf(b);
    if (!rows[k - 1]) return; // a row not shown yet
    const row = { ...rows[k - 1], ...patch };
    queue([setRecord(day, blockWith(b, noteOf(b, waiting)), row, k, stampNow())]);
  };

  const tapDone = (b: Block, k: number) => {
    const row = rowsOf(b)[k - 1];
    if (!row) return;
    if (row.done) return editRow(b, k, { done: false });
    const reps = Math.trunc(typed(row.reps) ?? 0);
    if (reps < 1) {
      setNotice(`${b.exercise} set ${k}: enter the reps first.`);
      return;
    }
    setNotice("");
    editRow(b, k, { done: true });
    const seconds = b.rest[Math.min(reps, b.rest.length - 1)] ?? 90;
    setRest({ until: Date.now() + seconds * 1000, length: seconds });
    keepAwake();
  };

  const addSet = (b: Block) => {
    if (!day) return;
    const rows = rowsOf(b);
    const last = rows[rows.length - 1];
    const row: Row = { uid: "", target: "extra set", weight: last?.weight ?? "", reps: last?.reps ?? "", rpe: "", done: false };
    queue([setRecord(day, blockWith(b, noteOf(b, waiting)), row, rows.length + 1, stampNow())]);
  };

  const setNote = (b: Block, note: string) => {
    if (!day || note === noteOf(b, waiting)) return;
    const stamp = stampNow();
    queue(rowsOf(b).map((r, i) => setRecord(day, blockWith(b, note), r, i + 1, stamp)));
  };

  // Saving keeps every row of the session, touched or not, as the desktop does.
  const save = async () => {
    if (!day) return;
    const stamp = stampNow();
    const recs: ChangeRecord[] = [];
    for (const b of day.blocks) rowsOf(b).forEach((r, i) => recs.push(setRecord(day, blockWith(b, noteOf(b, waiting)), r, i + 1, stamp)));
    await queuePut(recs);
    announce();
    await reloadWaiting();
    if (navigator.onLine) await sync("Saved.");
    else setNotice("Saved on this phone. It is sent when you are back online.");
  };

  const setBodyweight = (text: string) => {
    const v = typed(text);
    if (!week || v === undefined) return;
    queue([bodyweightRecord(week.week, localDate(), v, stampNow())]);
  };

  const changeWeek = async (w: number) => {
    if (w < 0 || w > 52) return;
    setNotice("");
    await loadWeek(w);
  };

  const signOut = async () => {
    setMenu(false);
    try {
      await call("POST", "/api/logout");
    } catch {
      // signed out on this phone whatever the server says
    }
    await kvDelete("token");
    signedOut("You are signed out.");
  };

  const bw = waiting.get("bw:" + week?.week)?.data?.weight ?? week?.bodyweight;

  return (
    <main>
      <div class="sticky">
      <header class="top">
        <img src="icon-96.png" alt="" class="logo" />
        <div class="title">
          <b>{week ? week.label : "Vantorq"}</b>
          <span class="sub">{day ? `${day.day_name} ${day.date}` : ""}</span>
        </div>
        <button class="icon" id="menu" aria-label="Menu" onClick={() => setMenu(!menu)}>
          ☰
        </button>
      </header>
      {menu && (
        <nav class="menu">
          <button onClick={() => (setView(view === "day" ? "week" : "day"), setMenu(false))}>
            {view === "day" ? "Week view" : "Today's session"}
          </button>
          <button
            id="today"
            onClick={async () => {
              setMenu(false);
              const calendar = (await kvGet<[number, number, string][]>("calendar")) ?? week?.calendar;
              if (!calendar) return;
              const [w, d] = sessionFor(calendar, localDate());
              setView("day");
              setDayIdx(d);
              if (w !== week?.week) await loadWeek(w);
            }}
          >
            Today
          </button>
          <button id="gear-menu" onClick={() => (setView("gear"), setMenu(false))}>
            Bar and plates
          </button>
          <button
            id="theme"
            onClick={() => {
              const t = theme === "dark" ? "light" : "dark";
              setTheme(t);
              kvSet("theme", t);
              setMenu(false);
            }}
          >
            {theme === "dark" ? "Light theme" : "Dark theme"}
          </button>
          {installer && (
            <button onClick={() => (installer.prompt(), setInstaller(null), setMenu(false))}>Install on this phone</button>
          )}
          <button id="signout" onClick={signOut}>
            Sign out
          </button>
        </nav>
      )}
      <div class="status" role="status">
        <span id="online" class={online ? "ok" : "off"}>
          {online ? "Online" : "Offline"}
        </span>
        <span id="waiting">{waiting.size ? `${waiting.size} waiting` : "All sent"}</span>
        <span id="sync-status">{status}</span>
        <button id="sync" class="small" onClick={() => sync()} disabled={!online}>
          Sync
        </button>
      </div>
      </div>
      {notice && (
        <p class="notice" id="notice">
          {notice}
        </p>
      )}
      {records.length > 0 && (
        <div class="records" id="records" role="alert">
          <b>New PR!</b>
          {records.map((r) => (
            <div>{r}</div>
          ))}
          <button class="small" onClick={() => setRecords([])}>
            OK
          </button>
        </div>
      )}
      {week && !week.start_set && (
        <p class="notice">No programme start date is saved in your account yet: set up the intake on the desktop.</p>
      )}
      {week && (
        <div class="days">
          <button class="icon" aria-label="Previous week" onClick={() => changeWeek(week.week - 1)}>
            ‹
          </button>
          {week.days.map((d, i) => (
            <button
              class={"day" + (i === dayIdx && view === "day" ? " on" : "")}
              id={"day-" + i}
              onClick={() => (setDayIdx(i), setView("day"))}
            >
              {/* "Day 3 - Variations" shows as "Variations" over its date: three fit on a small phone */}
              <b>{d.day_name.split(" - ").slice(1).join(" - ") || d.day_name}</b>
              <span>{d.date.slice(5)}</span>
            </button>
          ))}
          <button class="icon" aria-label="Next week" onClick={() => changeWeek(week.week + 1)}>
            ›
          </button>
        </div>
      )}
      {view === "week" && week && (
        <section class="week" id="week-view">
          {week.days.map((d, i) => (
            <button class="weekday" onClick={() => (setDayIdx(i), setView("day"))}>
              <b>
                {d.day_name} {d.date}
              </b>
              <span>
                {d.phase} - {d.done} of {d.planned} sets done
              </span>
              <span class="muted">{d.blocks.map((b) => b.exercise).join(", ")}</span>
            </button>
          ))}
          <label class="bw">
            Bodyweight this week ({week.unit})
            <input
              id="bodyweight"
              inputMode="decimal"
              value={bw === null || bw === undefined ? "" : shown(Number(bw))}
              onChange={(e) => setBodyweight((e.target as HTMLInputElement).value)}
            />
          </label>
        </section>
      )}
      {view === "gear" && week && (
        <Gear
          week={week}
          onSaved={async (fresh) => {
            setView("day");
            if (fresh) {
              await kvSet("week:" + fresh.week, fresh);
              setWeek(fresh);
            } else setNotice("Saved on this phone. The plates are worked out again when you are online.");
          }}
        />
      )}
      {view === "day" &&
        day &&
        day.blocks.slice(0, allBlocks ? undefined : FIRST_BLOCKS).map((b, bi) => (
          <Bar
            key={b.uid_prefix}
            block={b}
            index={bi}
            rows={rowsOf(b)}
            note={noteOf(b, waiting)}
            increment={week!.increment}
            unit={week!.unit}
            heightUnit={week!.height_unit}
            onEdit={(k, patch) => editRow(b, k, patch)}
            onDone={(k) => tapDone(b, k)}
            onAdd={() => addSet(b)}
            onNote={(t) => setNote(b, t)}
          />
        ))}
      {view === "day" && day && allBlocks && (
        <div class="actions">
          <button id="save" class="primary" onClick={save}>
            Save session
          </button>
        </div>
      )}
      {rest && <RestTimer rest={rest} onChange={setRest} />}
    </main>
  );
}

// The bar and plates of this phone (the gym it is used in), sent with each
// week asked for; the server's defaults for the unit when none are set.
async function gearQuery(): Promise<string> {
  const [bar, plates] = await Promise.all([kvGet<string>("bar"), kvGet<string>("plates")]);
  return (bar ? "&bar=" + encodeURIComponent(bar) : "") + (plates ? "&plates=" + encodeURIComponent(plates) : "");
}

function Gear(props: { week: Week; onSaved: (fresh: Week | null) => void }) {
  const [bar, setBar] = useState(props.week.bar);
  const [plates, setPlates] = useState(props.week.plates_owned);
  const [error, setError] = useState("");
  const save = async (b: string, p: string) => {
    b = b.trim();
    p = p.trim();
    let fresh: Week | null = null;
    if (navigator.onLine) {
      // Asked for at once, so that what the server can't read is said here and not kept.
      const q = (b ? "&bar=" + encodeURIComponent(b) : "") + (p ? "&plates=" + encodeURIComponent(p) : "");
      try {
        fresh = await call<Week>("GET", `/api/week?week=${props.week.week}` + q);
      } catch (e: any) {
        if (e instanceof Refused) return setError(e.message);
      }
    }
    await (b ? kvSet("bar", b) : kvDelete("bar"));
    await (p ? kvSet("plates", p) : kvDelete("plates"));
    props.onSaved(fresh);
  };
  return (
    <section class="week" id="gear">
      <label class="bw">
        Bar ({props.week.unit})
        <input id="gear-bar" inputMode="decimal" value={bar} onInput={(e) => (setBar((e.target as HTMLInputElement).value), setError(""))} />
      </label>
      <label class="bw">
        Plates you have: size x pairs
        <input id="gear-plates" value={plates} onInput={(e) => (setPlates((e.target as HTMLInputElement).value), setError(""))} />
      </label>
      {error && (
        <p class="error" id="gear-error">
          {error}
        </p>
      )}
      <div class="actions">
        <button id="gear-save" class="primary" onClick={() => save(bar, plates)}>
          Save
        </button>
        <button id="gear-default" onClick={() => save("", "")}>
          Use the defaults
        </button>
      </div>
    </section>
  );
}

async function keepSignIn(a: { token: string; email: string }) {
  await kvSet("token", a.token);
  await kvSet("email", a.email);
  localStorage.setItem(USED_KEY, "1");
  try {
    await (navigator.storage as any)?.persist?.();
  } catch {
    // a browser without persistent storage keeps the data as long as it can
  }
}

// The desktop's "Link a phone..." opens the app at /app/#link={one-time code}.
// The code leaves the address bar (and the history) at once and is traded for
// a token of this phone's own, kept as a password sign-in keeps it. Returns
// what to tell the lifter when that failed, or "".
async function linkFromAddress(): Promise<string> {
  const m = /^#link=([A-Za-z0-9_-]{16,128})$/.exec(location.hash);
  if (!m) return "";
  history.replaceState(null, "", location.pathname + location.search);
  try {
    const a = await call<{ token?: string; email?: string }>("POST", "/api/link/poll", { device_code: m[1] }, false);
    if (!a.token) return "The desktop hasn't approved this phone. Show a new code there, or sign in below.";
    await keepSignIn({ token: a.token, email: a.email ?? "" });
    return "";
  } catch (e: any) {
    if (e instanceof Unreachable) return "No connection: this phone couldn't be linked. Scan a new code when you are online.";
    return e.message + " Show a new code on the desktop, or sign in below.";
  }
}

function SignIn(props: { notice: string; waiting: number; onDone: () => void }) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const go = async (path: string) => {
    setBusy(true);
    setError("");
    try {
      await keepSignIn(await call<{ token: string; email: string }>("POST", path, { email, password }, false));
      props.onDone();
    } catch (e: any) {
      setError(e instanceof Unreachable ? "No connection to the server. Try again when you are online." : e.message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <main class="signin">
      <img src="icon-256.png" alt="Vantorq" class="biglogo" />
      <h1>Vantorq</h1>
      {props.notice && <p class="notice">{props.notice}</p>}
      {props.waiting > 0 && <p class="notice">{props.waiting} waiting on this phone</p>}
      <form
        onSubmit={(e) => {
          e.preventDefault();
          go("/api/login");
        }}
      >
        <label for="email">E-mail</label>
        <input id="email" type="email" autoComplete="username" value={email} onInput={(e) => setEmail((e.target as HTMLInputElement).value)} required />
        <label for="password">Password</label>
        <input
          id="password"
          type="password"
          autoComplete="current-password"
          value={password}
          onInput={(e) => setPassword((e.target as HTMLInputElement).value)}
          required
        />
        {error && (
          <p class="error" id="signin-error">
            {error}
          </p>
        )}
        <button id="signin" class="primary" type="submit" disabled={busy}>
          Sign in
        </button>
        <button id="register" type="button" disabled={busy} onClick={() => go("/api/register")}>
          Create account
        </button>
      </form>
    </main>
  );
}

let wakeLock: any = null;
function keepAwake() {
  const wl = (navigator as any).wakeLock;
  if (!wl || wakeLock) return;
  wl.request("screen")
    .then((l: any) => {
      wakeLock = l;
      l.addEventListener?.("release", () => (wakeLock = null));
    })
    .catch(() => {});
}

let audio: AudioContext | null = null;
function alarm() {
  navigator.vibrate?.([300, 150, 300]);
  try {
    audio = audio ?? new AudioContext();
    const o = audio.createOscillator();
    const g = audio.createGain();
    o.frequency.value = 880;
    g.gain.value = 0.2;
    o.connect(g).connect(audio.destination);
    o.start();
    o.stop(audio.currentTime + 0.4);
  } catch {
    // no sound where the platform has none
  }
}

function RestTimer(props: { rest: { until: number; length: number }; onChange: (r: { until: number; length: number } | null) => void }) {
  const [now, setNow] = useState(Date.now());
  const rang = useRef(false);
  useEffect(() => {
    rang.current = false;
    const t = window.setInterval(() => setNow(Date.now()), 250);
    return () => window.clearInterval(t);
  }, [props.rest.until]);
  const left = Math.max(0, Math.ceil((props.rest.until - now) / 1000));
  if (left === 0 && !rang.current) {
    rang.current = true;
    alarm();
  }
  const text = `${Math.floor(left / 60)}:${String(left % 60).padStart(2, "0")}`;
  return (
    <div class={"rest" + (left === 0 ? " over" : "")} id="rest" role="timer">
      <span class="clock">{left === 0 ? "Rest over" : text}</span>
      <button onClick={() => props.onChange({ until: Math.max(now, props.rest.until) + 30000, length: props.rest.length })}>+30 s</button>
      <button onClick={() => props.onChange(null)}>{left === 0 ? "OK" : "Skip"}</button>
    </div>
  );
}

performance.mark("app:run");
// The service worker is registered once the page has loaded: it competes with nothing on screen.
const registerWorker = () => {
  if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
};
window.addEventListener("load", () => window.setTimeout(registerWorker, 0), { once: true });
const EMPTY: FirstScreen = { linked: "", theme: "dark", token: false, edition: false, calendar: undefined, w: 0, d: 0, week: undefined, queue: [] };
const draw = (first: FirstScreen, copied: boolean) => {
  document.documentElement.dataset.theme = first.theme;
  render(<App first={first} copied={copied} />, document.getElementById("root")!);
  performance.mark("app:drawn");
};
const copied = copiedFirstScreen();
if (copied) draw(copied, true);
else
  readFirstScreen()
    .catch(() => EMPTY) // storage refused (a private window, say): the sign-in shows
    .then((first) => draw(first, false));
