#!/usr/bin/env bash
# Checks that each tool a task needs really runs on this machine, before any
# build starts: a compiler compiles, Wine starts a 64-bit Windows program,
# qemu runs an arm64 and an armhf program, the broker starts, the .exe's
# MQTT and TLS libraries link into a program that starts under Wine. The first that
# does not is named with the reason, and the check ends with status 1.
#   scripts/check-tools.sh GROUP...    (the groups of scripts/setup.sh)
# Its scratch folder, build/tool-check/, keeps the Wine prefix it makes, so
# that only the first check pays for Wine's start-up.
set -uo pipefail
cd "$(dirname "$0")/.."
work=build/tool-check
mkdir -p "$work"
work=$(cd "$work" && pwd)

# fail TOOL WHAT OUTPUT-FILE: says which tool does not work and why, then ends.
fail() {
  echo "check-tools.sh: $1 does not work: $2" >&2
  [ -s "$3" ] && sed -n '1,12s/^/  | /p' "$3" >&2
  exit 1
}
# run TOOL WHAT COMMAND...: COMMAND must succeed.
run() {
  local tool=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>&1 || fail "$tool" "$what" "$work/out"
}

hello_c='#include <cstdio>
#include <string>
int main() { std::string s = "hello"; std::puts(s.c_str()); }'
# compiles COMPILER NAME [FLAGS...]: a C++ program built to $work/NAME.
compiles() {
  local compiler=$1 name=$2
  shift 2
  printf '%s\n' "$hello_c" >"$work/hello.cpp"
  run "$compiler" "it cannot build a C++ program" "$compiler" -std=c++20 "$@" -o "$work/$name" "$work/hello.cpp"
}
# says_hello TOOL WHAT COMMAND...: COMMAND prints the program's "hello".
says_hello() {
  local tool=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>&1 </dev/null
  tr -d '\r' <"$work/out" | grep -qx hello || fail "$tool" "$what" "$work/out"
}

wine_runs() {
  compiles x86_64-w64-mingw32-g++-posix hello.exe -static
  local loader
  loader=$(command -v wine) || fail wine "wine is not on PATH" /dev/null
  # wine's launcher runs /usr/lib/wine/wine when it exists: that one must
  # be a program this machine runs, not another architecture's.
  if [ -e /usr/lib/wine/wine ] && ! file -L /usr/lib/wine/wine 2>/dev/null | grep -q 'x86-64\|80386'; then
    file -L /usr/lib/wine/wine >"$work/out" 2>&1
    fail wine "/usr/lib/wine/wine is not an x86 program; remove wine32 of that architecture (scripts/setup.sh windows says how)" "$work/out"
  fi
  export WINEDEBUG=-all WINEPREFIX="$work/wine-prefix"
  says_hello wine "it does not start a 64-bit Windows program" wine "$work/hello.exe"
  wineserver -k >/dev/null 2>&1 || true
}

# The .exe's MQTT and TLS libraries (scripts/mingw-libs.sh) link into a
# static Windows program that starts under Wine and makes a TLS context.
mingw_libs_link() {
  local libs
  libs=$(scripts/mingw-libs.sh --where) ||
    fail "the .exe's MQTT and TLS libraries" "they are not built (scripts/mingw-libs.sh builds them)" /dev/null
  printf '%s\n' '#include <mosquitto.h>
#include <openssl/ssl.h>
#include <cstdio>
int main() {
  mosquitto_lib_init();
  mosquitto* client = mosquitto_new(nullptr, true, nullptr);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (client && context) std::puts("hello");
  SSL_CTX_free(context);
  mosquitto_destroy(client);
  mosquitto_lib_cleanup();
}' >"$work/mqtt.cpp"
  run "the .exe's MQTT and TLS libraries" "a program does not link with them ($libs)" \
    x86_64-w64-mingw32-g++-posix -std=c++20 -DLIBMOSQUITTO_STATIC -I"$libs/include" -o "$work/mqtt.exe" \
    "$work/mqtt.cpp" "$libs/lib/libmosquitto_static.a" "$libs/lib/libssl.a" "$libs/lib/libcrypto.a" \
    -static -lws2_32 -lcrypt32 -lgdi32 -lpthread
  export WINEDEBUG=-all WINEPREFIX="$work/wine-prefix"
  says_hello "the .exe's MQTT and TLS libraries" "a program linked with them does not start under Wine" \
    wine "$work/mqtt.exe"
  wineserver -k >/dev/null 2>&1 || true
}

broker_starts() {
  local program port conf log
  program=$(command -v mosquitto || echo /usr/sbin/mosquitto)
  port=$(( 20000 + RANDOM % 20000 ))
  conf=$work/mosquitto.conf log=$work/mosquitto.log
  printf 'listener %d 127.0.0.1\nallow_anonymous true\nuser root\nlog_dest stderr\n' "$port" >"$conf"
  : >"$log"
  "$program" -c "$conf" >"$log" 2>&1 &
  local pid=$! i
  # Waits for the broker's own word that it runs, or for its end.
  for i in $(seq 1 200); do
    grep -q 'running' "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! grep -q 'running' "$log"; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    fail mosquitto "the broker does not start" "$log"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

for group in "$@"; do
  case "$group" in
    build)
      compiles g++ hello
      says_hello g++ "what it builds does not run" "$work/hello"
      run cmake "it does not start" cmake --version ;;
    windows)
      wine_runs
      mingw_libs_link ;;
    fuzz)
      printf '%s\n' '#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$work/fuzz.cpp"
      run clang "it cannot build a fuzz target with the sanitizers" \
        clang++ -fsanitize=fuzzer,address,undefined -o "$work/fuzz" "$work/fuzz.cpp"
      run libFuzzer "a fuzz target does not run" "$work/fuzz" -runs=10
      run llvm-symbolizer "it does not start" llvm-symbolizer --version ;;
    mqtt) broker_starts ;;
    arm)
      compiles aarch64-linux-gnu-g++ hello-arm64
      says_hello qemu-aarch64 "it does not run an arm64 program" qemu-aarch64 -L / "$work/hello-arm64"
      compiles arm-linux-gnueabihf-g++ hello-armhf
      says_hello qemu-arm "it does not run an armhf program" qemu-arm -L / "$work/hello-armhf" ;;
    package)
      run lintian "it does not start" lintian --version
      run groff "it does not start" groff --version ;;
    service)
      run systemd-analyze "it does not start" systemd-analyze --version
      run logrotate "it does not start" "$(command -v logrotate || echo /usr/sbin/logrotate)" --version ;;
    bench) run valgrind "it does not start" valgrind --version ;;
    web)
      printf '%s\n' '#include <boost/beast/http.hpp>
int main() { boost::beast::http::request<boost::beast::http::string_body> r; return r.body().size(); }' >"$work/beast.cpp"
      run Boost.Beast "a program using it does not compile" g++ -std=c++20 -fsyntax-only "$work/beast.cpp"
      run chromium "it does not start" chromium --headless --no-sandbox --disable-gpu --version
      run chromedriver "it does not start" chromedriver --version
      run python3-selenium "Debian's python3 does not import it" /usr/bin/python3 -c 'import selenium' ;;
    *) echo "check-tools.sh: unknown group $group" >&2; exit 2 ;;
  esac
done
exit 0
