#!/usr/bin/env bash
# Installs what a task needs, if anything is missing, then checks that each
# tool the task needs really runs here. It looks for the tools themselves,
# says what it is about to install and why, and installs only that, with
# apt-get (Debian), without the packages' recommendations: the project names
# every package it uses, for the architectures it uses.
#   scripts/setup.sh build     compiler, CMake, make, ccache, GoogleTest, the MQTT client library,
#                              nlohmann/json, Python (its csv module reads the CSV back in a test)
#   scripts/setup.sh mqtt      a Mosquitto broker, its clients and openssl, for the broker tests
#   scripts/setup.sh windows   the MinGW-w64 cross compiler and Wine (its 64-bit loader only),
#                              then OpenSSL and Mosquitto's client library built for it
#                              from Debian's source packages (scripts/mingw-libs.sh, once:
#                              the result is kept in ~/.cache/ic9100-monitor)
#   scripts/setup.sh fuzz      clang with libFuzzer and the sanitizers, and llvm-symbolizer for their reports
#   scripts/setup.sh bench     valgrind, time, jq
#   scripts/setup.sh package   dpkg-dev (dpkg-shlibdeps, for the .deb), unzip, lintian, groff
#   scripts/setup.sh service   systemd-analyze, which checks the service's unit, and
#                              logrotate, which rotates its record in a test
#   scripts/setup.sh arm       cross compilers and qemu-user for the Raspberry Pi
#                              builds, the arm64 and armhf libraries (Debian
#                              multiarch) they build against, run and are packed with
#   scripts/setup.sh web       Boost (Beast, header-only) for the page's server, headless
#                              Chromium with its driver and Selenium, a Japanese font, curl,
#                              the zone database
# Exit status: 0 when everything asked for is there and runs, 1 when
# something could not be installed or does not run (the line before says
# which and why), 2 for an unknown group.
set -euo pipefail

missing=() reasons=() architectures=() groups=()
# need PACKAGE WHY TEST...: PACKAGE when TEST fails.
need() {
  local package=$1 why=$2
  shift 2
  "$@" >/dev/null 2>&1 && return 0
  case " ${missing[*]} " in *" $package "*) return 0 ;; esac
  missing+=("$package")
  reasons+=("$package: $why")
}
has() { command -v "$1"; }
# A package of another architecture (name:arch), from Debian's multiarch.
need_foreign() {
  local package=$1 why=$2
  dpkg -s "$package" >/dev/null 2>&1 && return 0
  local arch=${package#*:}
  dpkg --print-foreign-architectures | grep -qx "$arch" ||
    case " ${architectures[*]} " in *" $arch "*) ;; *) architectures+=("$arch") ;; esac
  missing+=("$package")
  reasons+=("$package: $why")
}
# libFuzzer and the sanitizers' runtime, where clang looks for them.
has_fuzzer() { ls "$(clang -print-runtime-dir)"/libclang_rt.fuzzer*.a; }
# Debian's own interpreter, the one that sees Debian's Python packages.
has_selenium() { /usr/bin/python3 -c 'import selenium'; }

for group in "$@"; do
  case "$group" in
    build)
      need g++ "the C++ compiler (g++ not found)" has g++
      need cmake "the build system (cmake not found)" has cmake
      need make "what CMake drives to build (make not found)" has make
      need ccache "every build compiles through it: a second build on this machine, from any clone, reuses the first's (ccache not found)" \
        has ccache
      need googletest "the unit tests' framework, built from its sources (/usr/src/googletest not found)" \
        test -f /usr/src/googletest/CMakeLists.txt
      need nlohmann-json3-dev "reads the JSON records, in both builds (/usr/include/nlohmann/json.hpp not found)" \
        test -f /usr/include/nlohmann/json.hpp
      need python3 "a CSV reader the heard list's CSV is checked with (python3 not found)" has python3
      need dash "a job-control shell that leaves the terminal to its jobs, for the Ctrl-Z tests (dash not found)" \
        has dash
      need pkgconf "finds the MQTT client library (pkg-config not found)" has pkg-config
      need libmosquitto-dev "the MQTT client library behind --mqtt (mosquitto.h not found)" \
        test -f /usr/include/mosquitto.h ;;
    mqtt)
      need mosquitto "the broker the --mqtt tests start on 127.0.0.1 (mosquitto not found)" \
        eval 'has mosquitto || test -x /usr/sbin/mosquitto'
      need mosquitto-clients "the password file of the broker tests (mosquitto_passwd not found)" has mosquitto_passwd
      need openssl "makes the certificates of the TLS test (openssl not found)" has openssl ;;
    windows)
      need g++-mingw-w64-x86-64-posix "the cross compiler for the Windows .exe (x86_64-w64-mingw32-g++-posix not found)" \
        has x86_64-w64-mingw32-g++-posix
      need wine "runs the Windows tests (wine not found)" has wine
      need wine64 "Wine's loader for 64-bit programs (wine64 not found)" \
        eval 'has wine64 || test -x /usr/lib/wine/wine64'
      need file "tells which architecture Wine's loader is for (file not found)" has file
      need googletest "the unit tests' framework, built from its sources (/usr/src/googletest not found)" \
        test -f /usr/src/googletest/CMakeLists.txt
      need dpkg-dev "unpacks the source packages of the .exe's MQTT and TLS libraries (dpkg-source not found)" \
        has dpkg-source
      need make "builds OpenSSL for the .exe (make not found)" has make
      need cmake "builds Mosquitto's client library for the .exe (cmake not found)" has cmake
      need perl "configures OpenSSL for the .exe (perl's IPC::Cmd not found)" perl -MIPC::Cmd -e 1 ;;
    fuzz)
      need clang "builds the fuzz targets and the sanitized suite (clang not found)" has clang
      need libclang-rt-dev "libFuzzer and the sanitizers' runtime (libclang_rt.fuzzer not found)" has_fuzzer
      need llvm "names the functions in the sanitizers' reports (llvm-symbolizer not found)" has llvm-symbolizer ;;
    bench)
      need valgrind "counts instructions per byte (valgrind not found)" has valgrind
      need time "measures peak memory (/usr/bin/time not found)" test -x /usr/bin/time
      need jq "computes the heard list beside the monitor's (jq not found)" has jq ;;
    package)
      need dpkg-dev "finds the .deb's dependencies (dpkg-shlibdeps not found)" has dpkg-shlibdeps
      need unzip "lists what the Windows .zip holds (unzip not found)" has unzip
      need lintian "Debian's checks of the .deb files (lintian not found)" has lintian
      need groff-base "checks that the man pages render (groff not found)" has groff ;;
    service)
      need systemd "checks the service's unit (systemd-analyze not found)" has systemd-analyze
      need logrotate "rotates the service's record in the rotation test (logrotate not found)" \
        eval 'has logrotate || test -x /usr/sbin/logrotate' ;;
    arm)
      need g++-aarch64-linux-gnu "the cross compiler for arm64 (aarch64-linux-gnu-g++ not found)" \
        has aarch64-linux-gnu-g++
      need g++-arm-linux-gnueabihf "the cross compiler for armhf (arm-linux-gnueabihf-g++ not found)" \
        has arm-linux-gnueabihf-g++
      need qemu-user "runs the arm64 and armhf tests (qemu-aarch64 not found)" has qemu-aarch64
      need dpkg-dev "finds the .deb's dependencies (dpkg-shlibdeps not found)" has dpkg-shlibdeps
      for arch in arm64 armhf; do
        # The C library brings the code-page tables (gconv) that CP932 needs.
        need_foreign "libc6:$arch" "the $arch C library and its code-page tables, for qemu and dpkg-shlibdeps"
        need_foreign "libstdc++6:$arch" "the $arch C++ library, for qemu and dpkg-shlibdeps"
        need_foreign "libmosquitto-dev:$arch" "the $arch MQTT client library behind --mqtt"
      done ;;
    web)
      need libboost-dev "Boost.Beast and Asio, the page's HTTP server, header-only (boost/beast.hpp not found)" \
        test -f /usr/include/boost/beast.hpp
      need chromium "the headless browser the page's tests drive (chromium not found)" has chromium
      need chromium-driver "drives the browser for the page's tests (chromedriver not found)" has chromedriver
      need python3-selenium "the page's tests, in Debian's Python (selenium not found)" has_selenium
      need fonts-noto-cjk "shows the Japanese on the page's screenshots (Noto CJK not found)" \
        dpkg -s fonts-noto-cjk
      need curl "the page's HTTP-level tests (curl not found)" has curl
      # The C library finds a zone by name only in the zone database; a
      # machine without it runs the monitor at UTC whatever TZ says, while
      # the browser keeps the zone (its own data).
      need tzdata "the page's test at a zone 5 h 45 min east of UTC (/usr/share/zoneinfo/Asia/Kathmandu not found)" \
        test -e /usr/share/zoneinfo/Asia/Kathmandu ;;
    *) echo "setup.sh: unknown group $group" >&2; exit 2 ;;
  esac
  groups+=("$group")
done

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo

# An ARM Wine takes /usr/bin/wine over (wine's launcher prefers the 32-bit
# loader, and with armhf enabled apt fills "wine32" with the ARM one), so the
# Windows tests could not start a single program. An earlier setup that
# installed Wine with its recommendations put it there; remove it, saying
# so, when that removes nothing else, and otherwise say what to remove.
repair_wine() {
  local foreign
  foreign=$(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' 'wine32:*' 'libwine:*' 2>/dev/null |
    awk '$1 ~ /^.i/ && $2 !~ /:(amd64|i386)$/ { print $2 }' || true)
  [ -n "$foreign" ] || return 0
  local removes
  removes=$(apt-get -s remove $foreign 2>/dev/null | awk '/^Remv / { print $2 }' | sort)
  echo "setup.sh: an ARM Wine is installed ($(echo $foreign)): /usr/bin/wine would start its ARM loader" >&2
  if [ "$removes" != "$(printf '%s\n' $foreign | sed 's/:.*//' | sort)" ] &&
     [ "$removes" != "$(printf '%s\n' $foreign | sort)" ]; then
    echo "setup.sh: removing it would remove more than it: $(echo $removes)" >&2
    echo "setup.sh: remove what you do not need yourself, for example: apt-get remove $foreign" >&2
    exit 1
  fi
  [ -z "$sudo" ] || has sudo >/dev/null || { echo "setup.sh: run as root: apt-get remove $foreign" >&2; exit 1; }
  echo "setup.sh: removing $(echo $foreign) (nothing else depends on it)" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq $foreign >&2
  local unused
  unused=$(apt-get -s autoremove 2>/dev/null | grep -c '^Remv ' || true)
  [ "$unused" -eq 0 ] ||
    echo "setup.sh: $unused packages it brought are now unused; 'apt-get autoremove' removes them (setup leaves them)" >&2
}
case " ${groups[*]} " in *" windows "*) repair_wine ;; esac

if [ ${#missing[@]} -gt 0 ]; then
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "setup.sh: these are missing, and this system has no apt-get to install them with:" >&2
    printf '  %s\n' "${reasons[@]}" >&2
    echo "setup.sh: install them (the names are Debian's) with your system's package manager, then run this again." >&2
    exit 1
  fi
  if [ -n "$sudo" ] && ! command -v sudo >/dev/null 2>&1; then
    echo "setup.sh: installing these needs root, and there is no sudo:" >&2
    printf '  %s\n' "${reasons[@]}" >&2
    echo "setup.sh: run as root: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "setup.sh: installing with apt-get:" >&2
  printf '  %s\n' "${reasons[@]}" >&2
  for arch in "${architectures[@]}"; do
    echo "setup.sh: adding the $arch architecture to dpkg (multiarch)" >&2
    $sudo dpkg --add-architecture "$arch"
  done
  $sudo apt-get update -qq
  # apt's own summary (how many packages, how much to download and to
  # unpack) is the one line of its output kept.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" \
    >"${TMPDIR:-/tmp}/setup-apt.$$" 2>&1 || {
      tail -n 20 "${TMPDIR:-/tmp}/setup-apt.$$" >&2
      rm -f "${TMPDIR:-/tmp}/setup-apt.$$"
      echo "setup.sh: apt-get could not install: ${missing[*]}" >&2
      exit 1
    }
  grep -E '^[0-9]+ upgraded, [0-9]+ newly installed|^Need to get|^After this operation' \
    "${TMPDIR:-/tmp}/setup-apt.$$" | sed 's/^/setup.sh: apt-get: /' >&2 || true
  rm -f "${TMPDIR:-/tmp}/setup-apt.$$"
fi

# The Windows build's MQTT and TLS libraries, from Debian's sources: built
# once, then found in the cache.
case " ${groups[*]} " in
  *" windows "*) "$(dirname "$0")/mingw-libs.sh" >/dev/null || exit 1 ;;
esac

exec "$(dirname "$0")/check-tools.sh" "${groups[@]}"
