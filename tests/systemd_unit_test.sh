#!/usr/bin/env bash
# systemd-analyze verify on the service as installed, for an instance named
# as README tells (a /dev/serial/by-id/ path, escaped): any complaint fails.
# The only change is where the program is: the build tree's, not /usr/bin's.
# Each drop-in given after it is verified too, as the unit with it applied
# (its lines after the unit's own, as systemd reads a drop-in), and each
# unit of its own (a name ending .service) alone.
#   tests/systemd_unit_test.sh UNIT_FILE PROGRAM [DROP_IN|UNIT_FILE...]
set -euo pipefail
unit=$1 program=$2
shift 2
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze not found (Debian: apt-get install systemd, or scripts/setup.sh service)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
instance=$(systemd-escape --path /dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-9100_12345678-if00-port0)
verify() {  # UNIT_NAME FILE...
  local name=$1
  shift
  local copy="$dir/$name"
  sed "s|/usr/bin/ic9100-monitor |$program |" "$@" > "$copy"
  grep -q "^ExecStart=$program " "$copy"
  said=$(systemd-analyze verify --man=no "$copy" 2>&1) || { echo "$said"; exit 1; }
  if [ -n "$said" ]; then
    echo "$said"
    exit 1
  fi
  echo "systemd-analyze verify: no complaint about $name${2:+ with $(basename "$2")}"
}
verify "ic9100-monitor@$instance.service" "$unit"
for file in "$@"; do
  case $file in
    *.service) verify "$(basename "$file")" "$file" ;;
    *) verify "ic9100-monitor@$instance.service" "$unit" "$file" ;;
  esac
done
