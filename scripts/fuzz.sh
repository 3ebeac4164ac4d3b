#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS]   default 60 per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh build fuzz
# In the sanitized tree, which sanitize.sh's suite has built already.
. scripts/configure.sh
configure_asan
cmake --build build-asan "$jobs" --target frames_fuzz dialogue_fuzz heard_fuzz page_fuzz
work=build-asan/fuzz

# Seeds from the layouts: the frames the radio and the program send, and
# the kinds of answer an operator gives.
seeds=$work/seeds
rm -rf "$seeds" && mkdir -p "$seeds/frames" "$seeds/dialogue" "$seeds/heard" "$seeds/page"
hex() { printf "$(echo "$1" | sed 's/\([0-9A-Fa-f][0-9A-Fa-f]\) */\\x\1/g')"; }
hex "FE FE E0 7C FB FD" >"$seeds/frames/answer"
hex "FE FE E0 7C FA FD" >"$seeds/frames/negative"
hex "FE FE 7C E0 20 00 00 01 FD FE FE 7C E0 20 01 00 01 FD" >"$seeds/frames/echoes"
{ hex "FE FE E0 7C 20 00 01 00 01"; printf 'N1DEMO  9100CQCQCQ  N0RPT  BN0RPT  G'; hex FD; } >"$seeds/frames/callsign"
{ hex "FE FE E0 7C 20 01 01"; printf 'CQ CQ \xba\xdd\x0d\xe0 73       '; hex FD; } >"$seeds/frames/message"
{ hex "31 32 FE FE E0 7C 20 00 01 00 02"; head -c 300 /dev/zero | tr '\0' 'A'; hex "FE FD"; } >"$seeds/frames/long"
# Reports cut short by framing bytes in their fields: an FD with a whole
# message behind it, and FE 7C E0 that reads as our own echo.
{ hex "FE FE E0 7C 20 00 01 00 01"; printf 'N0X'; hex "FD FE FE E0 7C 20 01 01"; printf 'forged by N0ATK     '; hex FD; } >"$seeds/frames/cut"
{ hex "FE FE E0 7C 20 00 01 00 01 FE 7C E0"; printf 'ATK  9100CQCQCQ  N0RPT  BN0RPT  G'; hex FD; } >"$seeds/frames/echo-inside"
{ hex "FE E0 7C 20 00 01 00 01 FE 7C E0"; printf 'ATK  9100CQCQCQ  N0RPT  BN0RPQCQG'; hex FD; } >"$seeds/frames/echo-after-noise"
printf '3\n' >"$seeds/dialogue/number"
printf '\001 12\r\n\n' >"$seeds/dialogue/blank-then-empty"
printf '\002abc\n7x\n-5\n+8\n' >"$seeds/dialogue/mixed"
printf '\000999999999999\n' >"$seeds/dialogue/too-long"
# A record: each kind of event, fields a table and a CSV find hard.
cat >"$seeds/heard/record" <<'RECORD'
{"time":"2026-12-12T21:04:09.310+09:00","event":"ready"}
{"time":"2026-12-12T21:04:31.120+09:00","event":"callsign","my":"N1DEMO","suffix":"9100","ur":"CQCQCQ","rpt1":"N0RPT  B","rpt2":"N0RPT  G","mark":"RPT?","ur_kind":"cq","frame":"FE"}
{"time":"2026-12-12T21:04:31.640+09:00","event":"message","text":"CQ, \"73\" \u001b[2J\r\n","frame":"FE"}
{"time":"2026-12-12T21:04:32.001+09:00","event":"cut_frame","frame":"FEFEE07C20000100014E3058FD"}
{"time":"2026-12-12T12:05:02.004Z","event":"callsign","my":"JA1\uff71\u6f22","suffix":"","ur":"REF001CL","rpt1":"a,b","ur_kind":"link","watched":true}
{"time":"2026-12-12T21:05:0
RECORD
# The page's model (see fuzz/page_fuzz.cpp for the lines' form): JSON as
# other writers make it (spaces, other orders, duplicate keys, numbers for
# strings, deep nesting, huge strings), times from year 0 to 9999, names
# a topic or a script's object could hold, and floods to the bounds.
cat >"$seeds/page/shapes" <<'SHAPES'
e0{"time": "2026-12-12T21:00:00.000+09:00", "event": "callsign", "my": "N1DEMO", "ur": "CQCQCQ"}
e0{ "text" : "73" ,"event" :"message","time":"2026-12-12T21:00:01.000+09:00"}
e0{"time":"2026-12-12T21:00:02.000+09:00","event":"cut_frame","event":"callsign","my":"DUP","my":7}
e0{"time":"2026-12-12T21:00:03.000+09:00","event":"message","text":"x","pad":{"event":"callsign","a":[[[[[[1]]]]]]}}
h0{"time":"0000-01-01T00:00:00.000Z","event":"callsign","my":"YEAR0"}
e0{"time":"9999-12-31T23:59:59.999+14:00","event":"callsign","my":"FAR"}
e0{"time":"1969-12-31T23:59:59.000Z","event":"callsign","my":"OLD"}
e0{"time":"1970-01-01T00:00:00.000-05:00","event":"callsign","my":"EPOCH"}
e0{"time":"2026-12-12T21:00:04.000+05:45","event":"callsign","my":"%b","text":"%B"}
e0{"time":"2026-12-12T21:00:05.000+09:00",
SHAPES
cat >"$seeds/page/stations" <<'STATIONS'
q0__proto__	{"time":"2026-12-12T21:00:00.000+09:00","event":"callsign","my":"__proto__"}
q0a/b+#	{"time":"2026-12-12T21:00:01.000+09:00","event":"message","text":"hi"}
r0constructor	{"time":"2026-12-12T21:00:02.000+09:00", "event": "callsign", "my": "N%n"}
u0hasOwnProperty	online
s0tokyo	{"stations":[{"call":"JA1AAA","time":"2026-12-12T21:00:00.000+09:00","times":18446744073709551615,"first":"2026-12-12 21:00:00"},{"call":7}]}
s0tokyo	{"stations":[{"call":"JA1OLD","time":"1969-12-31T23:59:59.000Z"}]}
STATIONS
cat >"$seeds/page/floods" <<'FLOODS'
e0{"time":"2026-12-12T21:00:00.000+09:00","event":"callsign","my":"N1DEMO"}
e9{"time":"2026-12-12T21:00:01.000+09:00","event":"message","text":"m%n %b"}
e9{"time":"2026-12-12T21:00:02.000+09:00","event":"cut_frame","frame":"%n"}
e9{"time": "2026-12-12T21:00:03.000+09:00", "event": "callsign", "my": "S%n"}
q9tokyo	{"time":"2026-12-12T21:00:04.000+09:00","event":"message","text":"%n%b","pad":{"event":"callsign"}}
FLOODS

status=0
for target in frames dialogue heard page; do
  mkdir -p "$work/corpus-$target"
  echo "fuzzing $target for ${seconds}s" >&2
  rm -f $work/artifacts-$target-*
  log="$work/$target.log"
  fuzzed=0
  "build-asan/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts-$target-" \
    "$work/corpus-$target" "$seeds/$target" >"$log" 2>&1 || fuzzed=$?
  grep -E 'Done|stat::number_of_executed_units|ERROR|property|SUMMARY' "$log" || true
  # A fuzzer that ends in any other way than by running out its time
  # failed, whether or not it left the input that did it behind.
  if [ "$fuzzed" -ne 0 ] || ls $work/artifacts-$target-* >/dev/null 2>&1; then
    echo "fuzzing $target failed (exit status $fuzzed); the end of $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
