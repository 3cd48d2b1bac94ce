#!/usr/bin/env bash
# Lays the built suite out for the current desktop user:
#   programs and the adapter   ~/.local/opt/ORBIXKESTRELPenwright/
#   data folder (data.dat)     <common application data>/ORBIXKESTRELPenwrightMain/
#   the KESTREL component      ~/.local/opt/ORBIXKESTRELPenwright/KESTRELComponent.so,
#                              registered in ~/.config/ORBIXKESTRELPenwright/com/<class id>
#   the page-side library      ~/.local/opt/ORBIXKESTRELPenwright/client/ (penwright.js,
#                              its declarations, README.md and the demo page)
# With PENWRIGHT_ROOT set, "~" is $PENWRIGHT_ROOT/home and the common application
# data folder is $PENWRIGHT_ROOT/appdata, as for the programs themselves.
#   tools/install.sh               build what is missing, then install
#   tools/install.sh --uninstall   remove what install laid out
# It never asks questions.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENWRIGHT_BUILD_DIR:-$top/build}

if [ -n "${PENWRIGHT_ROOT:-}" ]; then
  case "$PENWRIGHT_ROOT" in
    /*) ;;
    *) echo "PENWRIGHT_ROOT must be an absolute path" >&2; exit 2 ;;
  esac
  home_dir=$PENWRIGHT_ROOT/home
  appdata=$PENWRIGHT_ROOT/appdata
else
  home_dir=${HOME:?HOME is not set}
  case "${XDG_DATA_HOME:-}" in
    /*) appdata=$XDG_DATA_HOME ;;
    *) appdata=$home_dir/.local/share ;;
  esac
fi
program_dir=$home_dir/.local/opt/ORBIXKESTRELPenwright
data_dir=$appdata/ORBIXKESTRELPenwrightMain
registry_dir=$home_dir/.config/ORBIXKESTRELPenwright/com
component_class='{C55E212B-0F1B-4C91-BB31-5345E9D246D4}'

if [ "${1:-}" = "--uninstall" ]; then
  rm -rf -- "$program_dir"
  # The data folder also holds per-session adapter copies and settings of ours.
  rm -rf -- "$data_dir"
  rm -f -- "$registry_dir/$component_class"
  echo "Removed $program_dir and $data_dir"
  exit 0
elif [ -n "${1:-}" ]; then
  echo "usage: $0 [--uninstall]" >&2
  exit 2
fi

programs=(ORBIXKESTRELPenwrightMain ORBIXKESTRELPenwrightMonitor ORBIXKESTRELPenwrightWorker)

if [ ! -x "$build/Penwright/ORBIXKESTRELPenwrightMain" ] || [ ! -f "$build/AdapterProject/ORBIXQXKESTRELATLAdapter.so" ] ||
   [ ! -f "$build/KestrelComponent/KESTRELComponent.so" ]; then
  bash "$top/tools/build.sh" release
fi

find_built() {  # first file of that name in the build folder
  find "$build" -name "$1" -type f ! -path '*/CMakeFiles/*' ! -path '*/tests/*' -print -quit
}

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
data=$(find_built data.dat)
root_ca=$(find_built PenwrightRootCA.crt)
[ -n "$data" ] || { echo "data.dat was not built" >&2; exit 1; }
install -m 0644 "$data" "$data_dir/data.dat"
[ -n "$root_ca" ] && install -m 0644 "$root_ca" "$program_dir/PenwrightRootCA.crt"
echo "Installed into $program_dir (data folder $data_dir)"
