#!/usr/bin/env bash
# Runs the benchmarks, prints each figure beside its goal and writes the
# table to docs/performance.md. Figures only: nothing here fails on a slow
# machine.   scripts/bench.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build bench mqtt
scripts/build.sh >/dev/null
[ -f build-win/ic9100-monitor.exe ] || scripts/build-windows.sh >/dev/null

# Instructions per received byte in the monitor's own code, counted by
# callgrind (stable on a busy machine): a stream of N frames less none.
instructions() {
  local out; out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" build/core_bytes "$1" >/dev/null 2>&1
  sed -n 's/^summary: //p' "$out"
  rm -f "$out"
}
frames=20000
base=$(instructions 0)
full=$(instructions $frames)
bytes=$((frames * 37))   # half 46-byte call-sign reports, half 28-byte messages
per_byte=$(awk -v a="$full" -v b="$base" -v n="$bytes" 'BEGIN { printf "%.1f", (a - b) / n }')

size_of() { stat -c %s "$1" | awk '{ printf "%.0f KiB", $1 / 1024 }'; }

# The heard list of a million-event record beside jq computing the same
# list from the same file (a tenth of that with --quick).
heard=()
events=1000000
[ "${1:-}" = --quick ] && events=100000
while IFS=$'\t' read -r name value goal note; do
  heard+=(--figure "$name" "$value" "$goal" "$note")
done < <(build/heard_bench build/ic9100-monitor "$events" || true)

# The page in a real headless Chromium: from a report's write on the line to
# its row in the page's DOM (tests/browser/latency.py prints p50 and p99).
page_latency=$(/usr/bin/python3 tests/browser/latency.py --monitor build/ic9100-monitor \
  --radio-sim build/radio-sim --shots build/browser-shots 2>/dev/null | sed -n 's/.*reports: \(p50 [0-9.]* ms, p99 [0-9.]* ms\).*/\1/p' || true)

# Many stations on one page: 200 simulated stations on a local Mosquitto,
# 50 events a second for ten minutes (one with --quick), one dashboard and
# one headless Chromium page (tests/browser/stations_load.py).
stations=()
seconds=600
[ "${1:-}" = --quick ] && seconds=60
while IFS=$'\t' read -r name value goal note; do
  stations+=(--figure "$name" "$value" "$goal" "$note")
done < <(/usr/bin/python3 tests/browser/stations_load.py --monitor build/ic9100-monitor --seconds "$seconds" \
  2>/dev/null | grep -P '^dashboard:.*\t' || true)

# The page with a long list in headless Chromium: a monitor's 5,000
# stations and a dashboard's 20,000 rows, each figure beside its goal
# (tests/browser/page_speed.py).
speed=()
while IFS=$'\t' read -r name value goal note; do
  speed+=(--figure "$name" "$value" "$goal" "$note")
done < <(/usr/bin/python3 tests/browser/page_speed.py --monitor build/ic9100-monitor 2>/dev/null |
  grep -P '^(page|dashboard), .*\t' || true)

# Hostile clients against a dashboard at its 20,000 rows: 63 clients that
# ask for the heard list and never read it, /api/status asked meanwhile;
# then 1 MiB appended at once to a followed record, a client reading
# (bench/hostile_clients.py).
hostile=()
while IFS=$'\t' read -r name value goal note; do
  hostile+=(--figure "$name" "$value" "$goal" "$note")
done < <(/usr/bin/python3 bench/hostile_clients.py build/ic9100-monitor 2>/dev/null | grep -P '^hostile:.*\t' || true)

# The .exe under Wine, in a prefix of its own: its loop without and with
# --mqtt to a local broker, in one run (figures only when it has --mqtt).
windows=()
wine_prefix=$PWD/build/wine-bench
scripts/wine-prefix.sh "$wine_prefix"
while IFS=$'\t' read -r name value goal note; do
  windows+=(--figure "$name" "$value" "$goal" "$note")
done < <(WINEPREFIX=$wine_prefix WINEDEBUG=-all IC9100_E2E_PREFIX=$wine_prefix \
  IC9100_MONITOR="wine $PWD/build-win/ic9100-monitor.exe" build/monitor_bench --windows-loop "$@" 2>&1 >/dev/null |
  grep -P '\t' || true)
scripts/wine-prefix.sh --stop "$wine_prefix"

command="scripts/bench.sh${*:+ $*}"
build/monitor_bench "$@" --markdown docs/performance.md --command "$command" \
  --figure "instructions per received byte (callgrind)" "$per_byte" "(figure only)" "$frames report frames through frame assembly, both lines and the check for cut frames" \
  --figure "size of the Linux binary" "$(size_of build/ic9100-monitor)" "(figure only)" "build/ic9100-monitor, release" \
  --figure "latency, FD on the line to the row in the browser's page" "${page_latency:-not measured}" "<= 100 ms" "tests/browser/latency.py: 100 call-sign reports, headless Chromium" \
  --figure "size of the Windows .exe" "$(size_of build-win/ic9100-monitor.exe)" "(figure only)" "static, stripped, with --mqtt (Mosquitto's client library and OpenSSL inside); needs only system DLLs ($(x86_64-w64-mingw32-objdump -p build-win/ic9100-monitor.exe | sed -n 's/^\tDLL Name: //p' | sort | paste -sd, | sed 's/,/, /g'))" \
  "${windows[@]}" "${heard[@]}" "${stations[@]}" "${speed[@]}" "${hostile[@]}"
echo "written: docs/performance.md"
