#!/usr/bin/env bash
# Builds the two libraries behind the Windows .exe's --mqtt, OpenSSL (TLS)
# and Mosquitto's MQTT client, from Debian's source packages, for MinGW-w64,
# static, and prints the folder that holds them (include/, lib/, licences/).
#   scripts/mingw-libs.sh           builds them unless built, prints the folder
#   scripts/mingw-libs.sh --where   prints the folder if they are built, else fails
# The sources come through apt alone: a deb-src entry made from this
# machine's own Debian entries is given to apt for these commands only
# (Dir::Etc::sourcelist, with sourceparts off, and lists and archives in a
# scratch folder), so apt checks them against the archive's signed
# Release files as it checks any package, and the machine's apt
# configuration and lists stay as they were.
# The result is kept outside the clone, keyed by the two versions and by
# the recipe's number, in ${IC9100_CACHE:-~/.cache/ic9100-monitor}, so
# that a fresh clone in another folder, CI's included, builds them once.
# Exit status 1, with the reason on standard error, when they cannot be had.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

# The versions Debian ships: Mosquitto's is the one the Linux build links
# (bookworm-security's libmosquitto1); OpenSSL's is bookworm's own, since
# the security archive's mirror here serves the binaries of 3.0.22 but not
# its source (404 on the .dsc).
MOSQUITTO_VERSION=2.0.11-1.2+deb12u2
OPENSSL_VERSION=3.0.20-1~deb12u2

say() { echo "mingw-libs.sh: $*" >&2; }
fail() { say "$*"; exit 1; }

# The recipe's number: one more for each change to how they are built
# below, so that a cache built the old way is not taken.
RECIPE=1
cache=${IC9100_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ic9100-monitor}
out=$cache/mingw-w64/mosquitto_${MOSQUITTO_VERSION}-openssl_${OPENSSL_VERSION}-recipe$RECIPE
# OpenSSL, the long part, kept on its own: a failure after it costs no rebuild.
openssl_out=$cache/mingw-w64/openssl_${OPENSSL_VERSION}-recipe$RECIPE
if [ -f "$out/complete" ]; then
  echo "$out"
  exit 0
fi
[ "${1:-}" != --where ] || exit 1
mkdir -p "$cache/mingw-w64"
# Two set-ups at once (two clones, CI beside a developer) build it once.
exec 9>"$cache/mingw-w64/lock"
flock 9
if [ -f "$out/complete" ]; then
  echo "$out"
  exit 0
fi

for tool in apt-get dpkg-source x86_64-w64-mingw32-gcc-posix cmake make perl; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/setup.sh windows installs what is missing)"
done

work=$(mktemp -d "$cache/mingw-w64/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

# The deb-src twins of this machine's entries for Debian's archive (its
# /debian and /debian-security trees), from both of apt's formats, as one
# deb822 file.
sources=$work/debian-src.sources
{
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*\/debian(-security)?\/?(\n|$| )/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" && $0 ~ /\/debian(-security)?\/? / {
           signed = ""
           if (match($0, /signed-by=[^] ]+/)) signed = substr($0, RSTART + 10, RLENGTH - 10)
           sub(/ \[[^]]*\]/, "")
           printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $2, $3
           for (i = 4; i <= NF; i++) printf " %s", $i
           printf "\n"
           if (signed != "") printf "Signed-By: %s\n", signed
           printf "\n" }' "$file"
  done
} >"$sources"
grep -q '^Types: deb-src' "$sources" ||
  fail "no entry for Debian's archive in /etc/apt/sources.list or sources.list.d"
mkdir -p "$work/lists/partial" "$work/apt-cache/archives/partial" "$work/src"
apt_options=(-o Dir::Etc::sourcelist="$sources" -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/apt-cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq >"$work/apt.log" 2>&1 ||
  { tail -n 5 "$work/apt.log" >&2; fail "apt-get update of Debian's source lists failed"; }
pins=("mosquitto=$MOSQUITTO_VERSION")
[ -f "$openssl_out/complete" ] || pins+=("openssl=$OPENSSL_VERSION")
for pin in "${pins[@]}"; do
  (cd "$work/src" && apt-get "${apt_options[@]}" source -qq "$pin" >>"$work/apt.log" 2>&1) || {
    tail -n 5 "$work/apt.log" >&2
    say "apt offers: $(apt-cache "${apt_options[@]}" showsrc "${pin%%=*}" 2>/dev/null | awk '/^Version:/ { printf "%s ", $2 }')"
    fail "cannot fetch the source of $pin; change the version pinned in scripts/mingw-libs.sh"
  }
done
fetched=$(date +%s)

prefix=$work/prefix
mosquitto_src=$(echo "$work"/src/mosquitto-*/)
if [ ! -f "$openssl_out/complete" ]; then
  openssl_src=$(echo "$work"/src/openssl-*/)
  say "building OpenSSL $OPENSSL_VERSION for MinGW-w64 (many minutes)"
  # Only libcrypto and libssl; no configuration file read at start (the
  # default place on Windows is a folder every user may write to), no
  # modules loaded at run time: everything is in the .exe. Ciphers and
  # hashes that no MQTT broker's TLS offers are left out, which takes a
  # fifth off a build of half an hour on two busy cores.
  (cd "$openssl_src" &&
    CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
    RC=x86_64-w64-mingw32-windres ./Configure mingw64 no-shared no-tests no-autoload-config no-dso no-module \
      no-idea no-mdc2 no-rc5 no-whirlpool no-seed no-camellia no-aria no-sm2 no-sm3 no-sm4 no-srp no-ts \
      --prefix="$work/openssl" --libdir=lib &&
    make -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}" build_libs &&
    make install_dev) >"$work/openssl.log" 2>&1 ||
    { tail -n 20 "$work/openssl.log" >&2; fail "OpenSSL did not build"; }
  # What its licence asks of a program that carries it, the Apache
  # License 2.0: a copy of the licence. Debian's copyright file names the
  # authors of every part.
  mkdir -p "$work/openssl/licences"
  {
    echo "OpenSSL $OPENSSL_VERSION (Debian's source package), the TLS library in ic9100-monitor.exe,"
    echo "under the Apache License 2.0."
    echo
    cat "$openssl_src/LICENSE.txt"
    echo
    echo "----- Debian's copyright file of the openssl source package -----"
    echo
    cat "$openssl_src/debian/copyright"
  } >"$work/openssl/licences/openssl.txt"
  rm -rf "$openssl_out"
  mv "$work/openssl" "$openssl_out"
  touch "$openssl_out/complete"
fi
openssl_built=$(date +%s)
mkdir -p "$prefix"
cp -r "$openssl_out/include" "$openssl_out/lib" "$openssl_out/licences" "$prefix/"

say "building Mosquitto's client library $MOSQUITTO_VERSION for MinGW-w64"
# The client library alone, with threading as Debian's (its locks guard a
# client that two threads call); TLS from the OpenSSL above.
(cmake -S "$mosquitto_src" -B "$work/mosquitto-build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DWITH_STATIC_LIBRARIES=ON -DWITH_TLS=ON -DWITH_CLIENTS=OFF -DWITH_BROKER=OFF \
    -DWITH_APPS=OFF -DWITH_PLUGINS=OFF -DWITH_CJSON=OFF -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF \
    -DWITH_SRV=OFF -DWITH_THREADING=ON \
    -DOPENSSL_INCLUDE_DIR="$prefix/include" -DSSL_EAY="$prefix/lib/libssl.a" \
    -DLIB_EAY="$prefix/lib/libcrypto.a" &&
  cmake --build "$work/mosquitto-build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}" --target libmosquitto_static &&
  install -m 644 "$work"/mosquitto-build/lib/libmosquitto_static.a "$prefix/lib/" &&
  install -m 644 "$mosquitto_src/include/mosquitto.h" "$mosquitto_src/include/mqtt_protocol.h" "$prefix/include/") \
  >"$work/mosquitto.log" 2>&1 ||
  { tail -n 20 "$work/mosquitto.log" >&2; fail "Mosquitto's client library did not build"; }
done_at=$(date +%s)

# What its licence asks of a program that carries it: Mosquitto's EDL 1.0
# (the BSD licence; the EPL 2.0 is its other choice) the copyright notice,
# the conditions and the disclaimer. Debian's copyright file names the
# authors of every part, upstream's text is the licence itself.
{
  echo "Eclipse Mosquitto $MOSQUITTO_VERSION (Debian's source package), the MQTT client library"
  echo "in ic9100-monitor.exe, used under the Eclipse Distribution License 1.0."
  echo
  cat "$mosquitto_src/edl-v10"
  echo
  echo "----- Debian's copyright file of the mosquitto source package -----"
  echo
  cat "$mosquitto_src/debian/copyright"
} >"$prefix/licences/mosquitto.txt"
cat >"$prefix/versions" <<EOF
mosquitto $MOSQUITTO_VERSION
openssl $OPENSSL_VERSION
fetching $((fetched - started)) s, OpenSSL $((openssl_built - fetched)) s, Mosquitto $((done_at - openssl_built)) s
EOF
rm -rf "$out"
mv "$prefix" "$out"
touch "$out/complete"
say "built in $((done_at - started)) s (fetching $((fetched - started)) s, OpenSSL $((openssl_built - fetched)) s, Mosquitto $((done_at - openssl_built)) s): $out"
echo "$out"
