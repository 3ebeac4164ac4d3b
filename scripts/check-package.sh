#!/usr/bin/env bash
# Packs an already built tree with CPack and checks what the package holds:
#   scripts/check-package.sh deb build       the .deb of a native build
#   scripts/check-package.sh deb build-arm64 the .deb of a cross-build (arm64, armhf)
#   scripts/check-package.sh zip build-win   the .zip of a Windows build
set -euo pipefail
cd "$(dirname "$0")/.."
kind=$1 tree=$2
out="$tree/package-check"
rm -rf "$out"
bad() {
  echo "check-package: $1" >&2
  exit 1
}
if [ "$kind" = deb ]; then
  # Every mark in the man pages renders, none with stray spacing or an
  # unknown escape.
  for page in docs/man/*.1; do
    warnings=$(groff -k -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || bad "$page does not render cleanly: $warnings"
  done
  (cd "$tree" && cpack -G DEB -B "$PWD/package-check" >/dev/null)
  files=$(dpkg-deb -c "$out"/*.deb | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
  expected="./etc/logrotate.d/ic9100-monitor
./usr/bin/ic9100-monitor
./usr/bin/radio-sim
./usr/lib/systemd/system/ic9100-monitor@.service
./usr/share/doc/ic9100-monitor/changelog.gz
./usr/share/doc/ic9100-monitor/copyright
./usr/share/doc/ic9100-monitor/examples/ic9100-dashboard.service
./usr/share/doc/ic9100-monitor/examples/ic9100-monitor-web.conf
./usr/share/doc/ic9100-monitor/formats.md.gz
./usr/share/doc/ic9100-monitor/operator-guide.ja.md.gz
./usr/share/doc/ic9100-monitor/operator-guide.md.gz
./usr/share/doc/ic9100-monitor/station-guide.md.gz
./usr/share/man/man1/ic9100-monitor.1.gz
./usr/share/man/man1/radio-sim.1.gz"
else
  (cd "$tree" && cpack -G ZIP -B "$PWD/package-check" >/dev/null)
  files=$(unzip -Z1 "$out"/*.zip | sed 's|^[^/]*/||' | LC_ALL=C sort)
  unzip -q "$out"/*.zip -d "$out/unpacked"
  in_zip=$(echo "$out"/unpacked/*/)
  # An .exe with --mqtt carries the licences of the two libraries in it.
  licences=
  if ! LC_ALL=C grep -q -- '--mqtt is not in this build' "$in_zip/ic9100-monitor.exe"; then
    licences="LICENSE-OpenSSL.txt
LICENSE-mosquitto.txt
"
  fi
  expected="${licences}LICENSE.txt
README.ja.txt
README.txt
ic9100-monitor.exe
start-with-log.bat"
  expected=$(echo "$expected" | LC_ALL=C sort)
  # What Notepad and cmd read: CR LF everywhere; the guides in UTF-8 with
  # a byte order mark and no Markdown; the launcher in plain ASCII, which
  # reads the same in every console code page.
  for text in README.ja.txt README.txt LICENSE.txt start-with-log.bat $licences; do
    if grep -qv $'\r$' "$in_zip/$text"; then bad "$text has a line that does not end in CR LF"; fi
  done
  for guide in README.ja.txt README.txt; do
    [ "$(head -c 3 "$in_zip/$guide" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
      bad "$guide does not start with a UTF-8 byte order mark"
    markdown=$(grep -nE '`|\*\*|^#|^ *\||\]\(|\.md\b' "$in_zip/$guide" || true)
    [ -z "$markdown" ] || bad "$guide holds Markdown or names a file the zip does not hold: $markdown"
  done
  if LC_ALL=C grep -q $'[\x80-\xff]' "$in_zip/start-with-log.bat"; then
    bad "start-with-log.bat holds a byte that is not ASCII"
  fi
fi
if [ "$(ls "$out"/*."$kind" | wc -l)" -ne 1 ] || [ "$files" != "$expected" ]; then
  echo "check-package: the $kind holds:" >&2
  echo "$files" >&2
  echo "check-package: expected:" >&2
  echo "$expected" >&2
  exit 1
fi
if [ "$kind" = deb ]; then
  # The package says the architecture its program is built for, in its
  # name too, and Debian's checker has nothing to say about it.
  got=$(dpkg-deb -f "$out"/*.deb Architecture)
  dpkg-deb -x "$out"/*.deb "$out/root"
  case "$(LC_ALL=C readelf -h "$out/root/usr/bin/ic9100-monitor" | sed -n 's/^ *Machine: *//p')" in
    AArch64) built=arm64 ;;
    ARM) built=armhf ;;
    *X86-64) built=amd64 ;;
    *) built=unknown ;;
  esac
  name=$(basename "$out"/*.deb)
  if [ "$got" != "$built" ] || [[ "$name" != *"_$got.deb" ]]; then
    echo "check-package: $name says $got, its program is $built" >&2
    exit 1
  fi
  # The rotation's configuration is the operator's to change: an upgrade
  # keeps the changes.
  [ "$(dpkg-deb -I "$out"/*.deb conffiles)" = /etc/logrotate.d/ic9100-monitor ] ||
    bad "/etc/logrotate.d/ic9100-monitor is not a conffile"
  if ! lintian --allow-root --fail-on error,warning "$out"/*.deb >&2; then
    echo "check-package: lintian has errors or warnings about the $got .deb" >&2
    exit 1
  fi
fi
echo "check-package: the $kind holds what it should"
