#!/usr/bin/env bash
# Builds with clang under the sanitizers and runs the tests under them:
#   asan  AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/:
#         the whole suite once, the end-to-end scenarios with the
#         instrumented monitor included
#   tsan  ThreadSanitizer, in build-tsan/: every test whose monitor starts
#         a thread (the broker's client and the page's server beside the
#         receive loop, the dashboard's listeners and its page)
# Without an argument, both.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=("$@")
[ $# -gt 0 ] || runs=(asan tsan)
scripts/setup.sh build fuzz mqtt
jobs=-j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

for run in "${runs[@]}"; do
  case "$run" in
    asan)
      san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
      cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" >/dev/null
      cmake --build build-asan "$jobs"
      (cd build-asan &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
          ctest --output-on-failure --timeout 300 "$jobs")
      ;;
    tsan)
      # Each process writes what it finds to a report file of its own (the
      # monitor's standard error belongs to the tests); any report fails.
      san="-fsanitize=thread -fno-omit-frame-pointer"
      cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" >/dev/null
      cmake --build build-tsan "$jobs" --target ic9100-monitor radio-sim mqtt_e2e_tests web_e2e_tests monitor_e2e_tests
      reports=$PWD/build-tsan/tsan-reports supp=$PWD/scripts/tsan.supp
      rm -rf "$reports" && mkdir "$reports"
      (cd build-tsan &&
        TSAN_OPTIONS="log_path=$reports/report suppressions=$supp" \
          ctest --output-on-failure --timeout 300 "$jobs" \
            -R '^(Broker|BrokerCafile|CutFrames|MqttOptions|Web|Station|Records|HeardList|HeardRun)[.]')
      # A report file may hold the runtime's own notes too (a symbolizer
      # it could not start, say): only a report of its findings fails.
      if compgen -G "$reports/report*" >/dev/null && grep -q 'ThreadSanitizer:' "$reports"/report*; then
        cat "$reports"/report* >&2
        echo "sanitize.sh: ThreadSanitizer reports, above" >&2
        exit 1
      fi
      ;;
    *) echo "usage: scripts/sanitize.sh [asan] [tsan]" >&2; exit 2 ;;
  esac
done
