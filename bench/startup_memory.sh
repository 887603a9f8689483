#!/usr/bin/env bash
# Start-up and idle cost of the tray application under Xvfb (no status area), with throwaway data,
# preferences and runtime folders. Prints figures; not a test.
#   bench/startup_memory.sh [path to the qorvel binary]   (default: build/src/qorvel)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/src/qorvel}")
[ -x "$binary" ] || { echo "no qorvel binary at $binary (build the qorvel target first)" >&2; exit 1; }

if [ "${QORVEL_BENCH_IN_SESSION:-}" != "1" ]; then
  export QORVEL_BENCH_IN_SESSION=1
  exec tests/session/run-in-session.sh "$0" "$binary"
fi

root=$(mktemp -d /tmp/qorvel-bench.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/runtime" && chmod 700 "$root/runtime"
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime"
export QT_QPA_PLATFORM=xcb
log="$XDG_DATA_HOME/Qorvel/Diagnostics/qorvel-diagnostics.jsonl"
# The everyday state: onboarding done, so the trigger watch runs while idle.
mkdir -p "$XDG_CONFIG_HOME/Qorvel"
echo '{"qorvelOnboardingCompletedVersion": {"type": "integer", "value": 1}}' \
  > "$XDG_CONFIG_HOME/Qorvel/com.qorvel.app.json"

start_ns=$(date +%s%N)
"$binary" >/dev/null 2>&1 &
pid=$!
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
[ "$launched" != none ] || { echo "qorvel did not record its launch" >&2; kill "$pid"; exit 1; }

# Let the splash close, then watch the idle process.
sleep 4
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
switches() { awk '/ctxt_switches:/ {s += $2} END {print s}' /proc/"$pid"/task/*/status 2>/dev/null; }
before=$(switches)
sleep 10
after=$(switches)
kill -TERM "$pid"
wait "$pid" || true

echo "start to \"app_launched\" record: ${launched} ms"
echo "idle resident memory:          $((rss_kb / 1024)) MB (${rss_kb} kB; target < 45 MB)"
echo "idle wake-ups over 10 s:       $((after - before)) context switches, all threads"
