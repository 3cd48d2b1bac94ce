#!/usr/bin/env bash
# Installs the built suite for the current desktop user, gives the
# installation a TLS root of its own, makes the user's browsers trust it,
# adds the Monitor to the desktop's autostart and starts the suite:
#   programs and the adapter   ~/.local/opt/ORBIXKESTRELPenwright/
#   the KESTREL component      ~/.local/opt/ORBIXKESTRELPenwright/KESTRELComponent.so,
#                              registered in ~/.config/ORBIXKESTRELPenwright/com/<class id>
#   the page-side library      ~/.local/opt/ORBIXKESTRELPenwright/client/ (penwright.js,
#                              its declarations, README.md and the demo page)
#   the uninstaller            ~/.local/opt/ORBIXKESTRELPenwright/PenwrightUninstall
#   data folder                <common application data>/ORBIXKESTRELPenwrightMain/:
#                              data.dat and the key-material setting PenwrightKeyMaterial
#   autostart                  ~/.config/autostart/ORBIXKESTRELPenwrightMonitor.desktop
# With PENWRIGHT_ROOT set, "~" is $PENWRIGHT_ROOT/home and the common application
# data folder is $PENWRIGHT_ROOT/appdata, as for the programs themselves.
#
#   tools/install.sh                      build what is missing, install, start
#   tools/install.sh --no-start           the same without starting the suite
#   tools/install.sh --renew-certificate  new TLS material and root for the
#                                         installed suite, then restart it
#   tools/install.sh --uninstall          remove everything install laid out
#
# The TLS material is made here, once per installation: a root certificate
# authority whose private key is destroyed as soon as it signed the server
# certificate, and the server's key sealed in the key-material setting.
# Installing again keeps it, unless the server certificate ends within
# $renew_days days; then (as with --renew-certificate) the old root leaves the
# trust stores and a new one takes its place. It never asks questions.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENWRIGHT_BUILD_DIR:-$top/build}
. "$top/tools/install-paths.sh"
renew_days=60

usage() {
  echo "usage: $0 [--no-start | --renew-certificate | --uninstall]" >&2
  exit 2
}
mode=install
start=1
case "${1:-}" in
  "") ;;
  --no-start) start=0 ;;
  --renew-certificate) mode=renew ;;
  --uninstall) mode=uninstall ;;
  *) usage ;;
esac
[ $# -le 1 ] || usage

worker=$program_dir/ORBIXKESTRELPenwrightWorker
provision=$build/tools/provision/penwright-provision

if [ "$mode" = uninstall ]; then
  if [ -x "$program_dir/PenwrightUninstall" ]; then
    exec "$program_dir/PenwrightUninstall"
  fi
  exec bash "$top/tools/uninstall.sh"
fi

# The server certificate (the first in data.dat) is missing or ends soon.
material_due() {
  [ -s "$data_dir/data.dat" ] && [ -s "$data_dir/PenwrightKeyMaterial" ] && [ -s "$program_dir/PenwrightRootCA.crt" ] ||
    return 0
  ! openssl x509 -in "$data_dir/data.dat" -noout -checkend $((renew_days * 86400)) >/dev/null 2>&1
}

# New material: made in a private folder beside the data, the old root taken
# out of the trust stores while its file is still there, then moved in.
stage=
trap 'rm -rf -- "${stage:-/nonexistent}"' EXIT
renew_material() {
  stage=$(mktemp -d "$data_dir/.provision-XXXXXX")
  "$provision" --no-source --key-material "$stage/PenwrightKeyMaterial" "$stage"
  if [ -s "$program_dir/PenwrightRootCA.crt" ] && [ -x "$worker" ]; then
    "$worker" -removeRootCACert
  fi
  chmod 0600 "$stage/data.dat" "$stage/PenwrightKeyMaterial"
  chmod 0644 "$stage/PenwrightRootCA.crt"
  mv -f -- "$stage/PenwrightRootCA.crt" "$program_dir/PenwrightRootCA.crt"
  mv -f -- "$stage/PenwrightKeyMaterial" "$data_dir/PenwrightKeyMaterial"
  mv -f -- "$stage/data.dat" "$data_dir/data.dat"
  rm -rf -- "$stage"
  echo "New TLS material; the server certificate ends $(openssl x509 -in "$data_dir/data.dat" -noout -enddate | cut -d= -f2)"
}

# The root into the system anchors (root only) and the user's browsers'
# databases, reporting what the browsers' store holds afterwards.
import_root() {
  # The Worker makes the user's NSS database when there is none; the
  # uninstaller removes it again if it is then still empty.
  if [ ! -e "$home_dir/.pki/nssdb" ]; then
    : >"$data_dir/made-nssdb"
  fi
  "$worker" -importRootCACert
  local fingerprint nssdb=$home_dir/.pki/nssdb
  fingerprint=$(openssl x509 -in "$program_dir/PenwrightRootCA.crt" -noout -fingerprint -sha256 | cut -d= -f2 | tr -d :)
  if command -v certutil >/dev/null && certutil -L -d "sql:$nssdb" 2>/dev/null | grep -qi "Penwright Root CA ${fingerprint:0:16}"; then
    echo "Browsers of this user trust the suite's root (NSS database $nssdb)"
  else
    echo "warning: the suite's root is not in $nssdb; see the Worker's log" >&2
  fi
}

if [ "$mode" = renew ]; then
  [ -x "$worker" ] || { echo "The suite is not installed in $program_dir" >&2; exit 1; }
  [ -x "$provision" ] || bash "$top/tools/build.sh" release
  renew_material
  import_root
  "$worker" -restart
  exit 0
fi

programs=(ORBIXKESTRELPenwrightMain ORBIXKESTRELPenwrightMonitor ORBIXKESTRELPenwrightWorker)
if [ ! -x "$build/Penwright/ORBIXKESTRELPenwrightMain" ] || [ ! -x "$build/PenwrightWorker/ORBIXKESTRELPenwrightWorker" ] ||
   [ ! -f "$build/AdapterProject/ORBIXQXKESTRELATLAdapter.so" ] || [ ! -f "$build/KestrelComponent/KESTRELComponent.so" ] ||
   [ ! -x "$provision" ]; then
  bash "$top/tools/build.sh" release
fi

find_built() {  # first file of that name in the build folder
  find "$build" -name "$1" -type f ! -path '*/CMakeFiles/*' ! -path '*/tests/*' -print -quit
}

# A running suite is stopped while its files are replaced.
if [ -x "$worker" ]; then
  "$worker" -allstop
fi

install -d -m 0755 "$program_dir" "$program_dir/ORBIXKESTREL"
install -d -m 0700 "$data_dir"
for p in "${programs[@]}"; do
  src=$(find_built "$p")
  [ -n "$src" ] && install -m 0755 "$src" "$program_dir/$p"
done
install -m 0755 "$build/AdapterProject/ORBIXQXKESTRELATLAdapter.so" "$program_dir/ORBIXKESTREL/"
install -m 0755 "$build/KestrelComponent/KESTRELComponent.so" "$program_dir/KESTRELComponent.so"
# The component's file chooser: it looks for it next to its own library file.
install -m 0755 "$build/KestrelComponent/KESTRELFileDialog" "$program_dir/KESTRELFileDialog"
# The registry entry names the component's library; the component runtime reads
# it only when nobody else can write it, so it is private to the user.
install -d -m 0700 "$registry_dir"
registry_tmp=$(mktemp "$registry_dir/.entry-XXXXXX")
printf '%s\n' "$program_dir/KESTRELComponent.so" >"$registry_tmp"
chmod 0600 "$registry_tmp"
mv -f -- "$registry_tmp" "$registry_dir/$component_class"
# The page-side library with this build's value IV module, and the demo page.
client_dir=$program_dir/client
install -d -m 0755 "$client_dir" "$client_dir/demo"
install -m 0644 "$top/client/penwright.js" "$top/client/penwright.d.ts" "$top/client/README.md" \
  "$build/client/penwright-value-iv.js" "$client_dir/"
install -m 0644 "$top/client/demo/index.html" "$top/client/demo/demo.js" "$top/client/demo/demo.css" "$client_dir/demo/"

# The uninstaller, with this installation's folders written in.
uninstaller_tmp=$(mktemp "$program_dir/.uninstall-XXXXXX")
{
  sed -n '1,/# @paths@/p' "$top/tools/uninstall.sh" | sed '$d'
  [ -z "${PENWRIGHT_ROOT:-}" ] || printf 'export PENWRIGHT_ROOT=%q\n' "$PENWRIGHT_ROOT"
  for name in home_dir appdata program_dir data_dir copy_dir registry_dir component_class autostart_file; do
    printf '%s=%q\n' "$name" "${!name}"
  done
  sed '1,/# @paths@/d' "$top/tools/uninstall.sh"
} >"$uninstaller_tmp"
chmod 0755 "$uninstaller_tmp"
mv -f -- "$uninstaller_tmp" "$program_dir/PenwrightUninstall"

if material_due; then
  renew_material
fi
import_root

# The Monitor starts with the desktop session; it starts and keeps the service.
mkdir -p -- "${autostart_file%/*}"
autostart_tmp=$(mktemp "${autostart_file%/*}/.autostart-XXXXXX")
# Exec= quoting of desktop entries: the path in double quotes, with ", `, $
# and \ escaped.
monitor_exec=$(printf '%s' "$program_dir/ORBIXKESTRELPenwrightMonitor" | sed 's/[\\"`$]/\\&/g')
cat >"$autostart_tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Penwright Monitor
Comment=Keeps the Penwright signing service running
Exec="$monitor_exec"
Terminal=false
NoDisplay=true
X-GNOME-Autostart-enabled=true
DESKTOP
chmod 0644 "$autostart_tmp"
mv -f -- "$autostart_tmp" "$autostart_file"

echo "Installed into $program_dir (data folder $data_dir)"
if [ "$start" = 1 ]; then
  "$worker" -start
  echo "Started: the Monitor keeps the service running on https://127.0.0.1:56485"
fi
