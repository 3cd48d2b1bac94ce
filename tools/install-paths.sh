# Where the suite is installed for the current desktop user; sourced by
# tools/install.sh and tools/uninstall.sh. With PENWRIGHT_ROOT set, "~" is
# $PENWRIGHT_ROOT/home and the common application data folder is
# $PENWRIGHT_ROOT/appdata, as for the programs themselves.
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
# The Worker's copy folder, whose libraries the uninstall detection removes.
copy_dir=$appdata/ORBIXKESTRELPenwright
registry_dir=$home_dir/.config/ORBIXKESTRELPenwright/com
component_class='{C55E212B-0F1B-4C91-BB31-5345E9D246D4}'
autostart_file=$home_dir/.config/autostart/ORBIXKESTRELPenwrightMonitor.desktop
