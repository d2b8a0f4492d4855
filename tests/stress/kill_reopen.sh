#!/usr/bin/env bash
# Kill-and-reopen stress run. vantorq-cli `add` (into a store that keeps
# growing), `restore` (of a dump of 100 sets) and `add` into a store that does
# not exist yet are killed with SIGKILL at random moments spread over their
# run time. After every run the store must pass PRAGMA integrity_check and
# still hold every set whose command had finished (exit 0); the next command
# on it, and a `dump` every 50 runs and at the end, must open it again.
#
# Usage: kill_reopen.sh PATH/TO/vantorq-cli [KILLS]
# Runs only when VANTORQ_STRESS=1 (exit 77, "skipped", otherwise). Works in
# /dev/shm when it exists (a SIGKILL loses no page cache, so the result is the
# same as on disk, without waiting for fsync), else in TMPDIR.
set -uo pipefail

if [ "${VANTORQ_STRESS:-}" != "1" ]; then
  echo "skipped: set VANTORQ_STRESS=1 to run the kill-and-reopen stress run"
  exit 77
fi
cli=${1:?usage: kill_reopen.sh PATH/TO/vantorq-cli [KILLS]}
want=${2:-1000}
command -v sqlite3 >/dev/null || { echo "sqlite3 shell missing (scripts/install-deps)"; exit 1; }

scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d -p "$scratch")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
RANDOM=20261215
start=$SECONDS

main=$work/main.db
seed=$work/seed.db
restored=$work/restored.db
for n in $(seq 1 100); do
  "$cli" --db "$seed" add 2025-01-18 "Seed $n" $((100 + n)) 5 >/dev/null || { echo "cannot prepare the seed store"; exit 1; }
done
"$cli" --db "$seed" dump "$work/seed.json" || exit 1
seed_records=$(grep -o '"uid"' "$work/seed.json" | wc -l)

# Micro-seconds one run of each operation takes, to spread the kills over it.
now_us() { echo $(( $(date +%s%N) / 1000 )); }
declare -A span
measure() {
  local op=$1 t0 t1
  t0=$(now_us)
  (run "$op" 0 "$work/measure.db" >/dev/null 2>&1)
  t1=$(now_us)
  rm -f "$work"/measure.db*
  span[$op]=$(( (t1 - t0) * 11 / 10 + 1 ))
}
run() {  # op, iteration, store; the program replaces the shell, so a kill reaches it
  case $1 in
    add) exec "$cli" --db "$3" add 2025-01-18 "Stress $2" $((100 + $2 % 400)) 5 ;;
    restore) exec "$cli" --db "$3" restore "$work/seed.json" ;;
    create) exec "$cli" --db "$3" add 2025-01-18 "Fresh" 100 5 ;;
  esac
}
for op in add restore create; do measure $op; done

kills=0 finished=0 integrity_failures=0 reopen_failures=0 lost=0 iterations=0
declare -A kills_by
: >"$work/confirmed"
restore_done=0
while [ $kills -lt "$want" ]; do
  iterations=$((iterations + 1))
  i=$iterations
  case $((RANDOM % 3)) in
    0) op=add target=$main ;;
    1) op=restore target=$restored ;;
    2) op=create target=$work/new.db ;;
  esac
  run $op $i "$target" >/dev/null 2>&1 &
  pid=$!
  delay=$(( (RANDOM * 32768 + RANDOM) % ${span[$op]} ))
  sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  rc=$?
  # The kill window follows the run time: shorter after a run that finished first.
  if [ $rc -eq 137 ]; then
    span[$op]=$(( ${span[$op]} * 21 / 20 ))
    kills=$((kills + 1))
    kills_by[$op]=$(( ${kills_by[$op]:-0} + 1 ))
  elif [ $rc -eq 0 ]; then
    span[$op]=$(( ${span[$op]} * 9 / 10 + 1 ))
    finished=$((finished + 1))
    [ $op = add ] && printf '"Stress %d"\n' $i >>"$work/confirmed"
    [ $op = restore ] && restore_done=1
  else
    echo "run $i ($op) failed with exit code $rc"
    reopen_failures=$((reopen_failures + 1))
  fi

  if [ -e "$target" ]; then
    case $op in
      add) names=$(paste -sd, "$work/confirmed"); query="SELECT count(DISTINCT exercise) FROM lifts WHERE exercise IN (${names:-''});"
           expected=$(wc -l <"$work/confirmed") ;;
      restore) query="SELECT count(*) FROM lifts;"; expected=$((restore_done * 100)) ;;
      create)  # killed before its tables existed is fine: the next open creates them
        if [ $rc -eq 0 ]; then query="SELECT count(*) FROM lifts;"; expected=1; else query="SELECT 1;"; expected=0; fi ;;
    esac
    check=$(sqlite3 "$target" "PRAGMA integrity_check; $query" 2>&1)
    if [ "$(head -n 1 <<<"$check")" != "ok" ]; then
      integrity_failures=$((integrity_failures + 1))
      echo "run $i ($op): integrity_check: $check"
    elif [ "$(tail -n 1 <<<"$check")" -lt "$expected" ]; then
      echo "run $i ($op): $((expected - $(tail -n 1 <<<"$check"))) confirmed sets missing"
      lost=$((lost + expected - $(tail -n 1 <<<"$check")))
    fi
  elif [ $rc -eq 0 ]; then
    echo "run $i ($op): finished, but its store is missing"
    lost=$((lost + 1))
  fi
  if [ $((i % 50)) -eq 0 ]; then
    echo "progress: $kills kills in $i runs; integrity failures $integrity_failures, stores not reopened" \
         "$reopen_failures, lost confirmed sets $lost; $((SECONDS - start)) s"
  fi
  if [ $((i % 50)) -eq 0 ] || [ $op = create ]; then
    if ! "$cli" --db "$target" dump "$work/dump.json" 2>"$work/err"; then
      reopen_failures=$((reopen_failures + 1))
      echo "run $i ($op): the store does not open again: $(cat "$work/err")"
    fi
  fi
  [ $op = create ] && rm -f "$work"/new.db*
done

for db in "$main" "$restored"; do
  [ -e "$db" ] && ! "$cli" --db "$db" dump "$work/dump.json" && reopen_failures=$((reopen_failures + 1))
done
echo "kills: $kills (add ${kills_by[add]:-0}, restore ${kills_by[restore]:-0}, create ${kills_by[create]:-0});" \
     "runs finished before the kill: $finished; runs: $iterations"
echo "kill windows at the end (us): add ${span[add]}, restore ${span[restore]}, create ${span[create]}"
echo "integrity failures: $integrity_failures; stores that did not open again: $reopen_failures;" \
     "lost confirmed sets: $lost; confirmed sets checked: $(wc -l <"$work/confirmed"); time: $((SECONDS - start)) s"
[ $integrity_failures -eq 0 ] && [ $reopen_failures -eq 0 ] && [ $lost -eq 0 ]
