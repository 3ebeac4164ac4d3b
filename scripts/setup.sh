#!/usr/bin/env bash
# Installs what a task needs, if anything is missing: it looks for the tools
# themselves, says what it is about to install and why, and installs only
# that, with apt-get (Debian).
#   scripts/setup.sh build     compiler, CMake, make, GoogleTest, the MQTT client library,
#                              nlohmann/json, Python (its csv module reads the CSV back in a test)
#   scripts/setup.sh mqtt      a Mosquitto broker, its clients and openssl, for the broker tests
#   scripts/setup.sh windows   the MinGW-w64 cross compiler and Wine
#   scripts/setup.sh fuzz      clang with libFuzzer and the sanitizers
#   scripts/setup.sh bench     valgrind, time, jq
#   scripts/setup.sh package   dpkg-dev (dpkg-shlibdeps, for the .deb), unzip, lintian, groff
#   scripts/setup.sh service   systemd-analyze, which checks the service's unit
#   scripts/setup.sh arm       cross compilers and qemu-user for the Raspberry Pi
#                              builds, the arm64 and armhf libraries (Debian
#                              multiarch) they build against, run and are packed with
set -euo pipefail

missing=() reasons=() architectures=()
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

for group in "$@"; do
  case "$group" in
    build)
      need g++ "the C++ compiler (g++ not found)" has g++
      need cmake "the build system (cmake not found)" has cmake
      need make "what CMake drives to build (make not found)" has make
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
      need g++-mingw-w64-x86-64 "the cross compiler for the Windows .exe (x86_64-w64-mingw32-g++-posix not found)" \
        has x86_64-w64-mingw32-g++-posix
      need wine "runs the Windows tests (wine not found)" has wine
      need wine64 "Wine's loader for 64-bit programs (wine64 not found)" \
        eval 'has wine64 || test -x /usr/lib/wine/wine64'
      need googletest "the unit tests' framework, built from its sources (/usr/src/googletest not found)" \
        test -f /usr/src/googletest/CMakeLists.txt ;;
    fuzz)
      need clang "builds the fuzz targets and the sanitized suite (clang not found)" has clang
      need libclang-rt-dev "libFuzzer and the sanitizers' runtime (libclang_rt.fuzzer not found)" has_fuzzer ;;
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
      need systemd "checks the service's unit (systemd-analyze not found)" has systemd-analyze ;;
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
    *) echo "setup.sh: unknown group $group" >&2; exit 2 ;;
  esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup.sh: these are missing, and this system has no apt-get to install them with:" >&2
  printf '  %s\n' "${reasons[@]}" >&2
  echo "setup.sh: install them (the names are Debian's) with your system's package manager, then run this again." >&2
  exit 1
fi
sudo=
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup.sh: installing these needs root, and there is no sudo:" >&2
    printf '  %s\n' "${reasons[@]}" >&2
    echo "setup.sh: run as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=sudo
fi
echo "setup.sh: installing with apt-get (and what these recommend):" >&2
printf '  %s\n' "${reasons[@]}" >&2
for arch in "${architectures[@]}"; do
  echo "setup.sh: adding the $arch architecture to dpkg (multiarch)" >&2
  $sudo dpkg --add-architecture "$arch"
done
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
