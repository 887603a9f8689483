#!/usr/bin/env bash
# Start-up and idle cost of the full application signed in on the local Qorvel service, under Xvfb
# with a system tray (bench_tray_host), with throwaway data, preferences and runtime folders.
# Prints figures; not a test.
#   bench/startup_memory.sh [path to the qorvel binary]   (default: build/src/qorvel)
# The build folder of that binary must hold bench_signed_in_service and bench_tray_host.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/src/qorvel}")
[ -x "$binary" ] || { echo "no qorvel binary at $binary (build the qorvel target first)" >&2; exit 1; }
build=$(dirname "$(dirname "$binary")")
for helper in bench_signed_in_service bench_tray_host; do
  [ -x "$build/bench/$helper" ] || { echo "no $build/bench/$helper (build it first)" >&2; exit 1; }
done

if [ "${QORVEL_BENCH_IN_SESSION:-}" != "1" ]; then
  export QORVEL_BENCH_IN_SESSION=1
  exec tests/session/run-in-session.sh "$0" "$binary"
fi

root=$(mktemp -d /tmp/qorvel-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

# The tray: it prints "ready", then "docked <ns>" when the icon asks to dock.
mkfifo "$root/tray.out"
"$build/bench/bench_tray_host" > "$root/tray.out" &
pids+=($!)
exec 3< "$root/tray.out"
read -r -t 10 line <&3 && [ "$line" = ready ] || { echo "the tray did not start" >&2; exit 1; }

# The service with a signed-in account; it serves until its input closes.
mkfifo "$root/service.in" "$root/service.out"
"$build/bench/bench_signed_in_service" "$root/service-root" "$binary" < "$root/service.in" > "$root/service.out" &
pids+=($!)
exec 4> "$root/service.in" 5< "$root/service.out"
read -r -t 60 word app <&5 && [ "$word" = ready ] || { echo "the local service did not start" >&2; exit 1; }

mkdir -p "$root/runtime" && chmod 700 "$root/runtime"
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime"
export QT_QPA_PLATFORM=xcb
# The Info.plist beside the copy makes it the test-backend build, whose folders are "QorvelVPS".
log="$XDG_DATA_HOME/QorvelVPS/Diagnostics/qorvel-diagnostics.jsonl"
# The everyday state: onboarding done, so the trigger watch runs while idle.
mkdir -p "$XDG_CONFIG_HOME/QorvelVPS"
echo '{"qorvelOnboardingCompletedVersion": {"type": "integer", "value": 1}}' \
  > "$XDG_CONFIG_HOME/QorvelVPS/com.qorvel.app.json"

# ... and the accessibility switch on, as onboarding left it (the session's is off): otherwise the
# start-up window stays open asking for it.
dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null

start_ns=$(date +%s%N)
"$app" >/dev/null 2>&1 &
pid=$!
pids+=($pid)
# The log file is written when "app_launched" is recorded (its own time stamp has whole seconds only):
# its modification time, caught at once, marks the launch record.
launched=$(python3 - "$log" "$start_ns" <<'PY'
import os, sys, time
path, start = sys.argv[1], int(sys.argv[2])
deadline = time.time() + 10
while time.time() < deadline:
    try:
        stamp = os.stat(path).st_mtime_ns
        if os.path.getsize(path) > 0:
            print(f"{(stamp - start) / 1e6:.0f}")
            break
    except FileNotFoundError:
        pass
    time.sleep(0.002)
else:
    print("none")
PY
)
[ "$launched" != none ] || { echo "qorvel did not record its launch" >&2; exit 1; }
tray=none
if read -r -t 10 word docked_ns <&3 && [ "$word" = docked ]; then
  tray=$(( (docked_ns - start_ns) / 1000000 ))
fi

# Let the splash close and the account refresh end (QORVEL_BENCH_SETTLE seconds, default 5), then
# watch the idle process.
sleep "${QORVEL_BENCH_SETTLE:-5}"
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
anon_kb=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status")
file_kb=$(awk '/^RssFile:/ {print $2}' "/proc/$pid/status")
pss_kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
# QORVEL_BENCH_SMAPS=FILE: where the resident memory lies (per mapping), the threads, the totals.
if [ -n "${QORVEL_BENCH_SMAPS:-}" ]; then
  awk '/^[0-9a-f]+-/ {name=$6} /^Rss:/ {r[name]+=$2} END {for (n in r) print n, r[n]}' "/proc/$pid/smaps" \
    | sort -k2 -n -r > "$QORVEL_BENCH_SMAPS"
  cat /proc/"$pid"/task/*/comm >> "$QORVEL_BENCH_SMAPS"
  grep -E "^(Rss|Pss)" /proc/"$pid"/smaps_rollup >> "$QORVEL_BENCH_SMAPS"
fi
switches() { awk '/ctxt_switches:/ {s += $2} END {print s}' /proc/"$pid"/task/*/status 2>/dev/null; }
before=$(switches)
sleep 10
after=$(switches)
threads=$(ls /proc/"$pid"/task | wc -l)
kill -TERM "$pid"
wait "$pid" || true
exec 4>&-
read -r -t 10 requests <&5 || requests="(the service did not say)"

echo "start to \"app_launched\" record: ${launched} ms"
echo "start to tray icon docked:     ${tray} ms (target < 400 ms)"
echo "idle resident memory:          $(awk "BEGIN {printf \"%.1f\", $rss_kb / 1024}") MB (${rss_kb} kB: ${anon_kb} kB anonymous, ${file_kb} kB of files; target < 45 MB)"
echo "  its proportional share:      $(awk "BEGIN {printf \"%.1f\", $pss_kb / 1024}") MB (shared library pages divided among their users)"
echo "$requests"
echo "idle wake-ups over 10 s:       $((after - before)) context switches, all ${threads} threads (target 0)"
