#!/usr/bin/env bash
# The real Monitor on a private Xvfb and session bus with a visible tray host
# (gtk-sni-tray-standalone, which is also the StatusNotifierWatcher), in a
# PENWRIGHT_ROOT sandbox, once in English and once in traditional Chinese:
# its menu is read as the host reads it (dbusmenu GetLayout) and checked, a
# second start opens the About box in the running Monitor, and a screenshot
# of each state is saved under OUT for a person to look at.
# The service is a stand-in that only stays up, so the Monitor shows it running.
# Usage: monitor_screenshot.sh MONITOR CAPTURE CLICK OUT
set -uo pipefail
capture=$2 click=$3 out=$4
if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi
mkdir -p "$out"
work=$(mktemp -d /tmp/penwright-monitor-shot-XXXXXX)
pids=()
cleanup() {
  stop_services
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The Monitor finds the service beside itself.
mkdir "$work/bin"
cp "$1" "$work/bin/ORBIXKESTRELPenwrightMonitor"
monitor=$work/bin/ORBIXKESTRELPenwrightMonitor
cat >"$work/bin/ORBIXKESTRELPenwrightMain" <<STANDIN
#!/bin/sh
echo \$\$ >>"$work/service.pids"
exec sleep 300
STANDIN
chmod +x "$work/bin/ORBIXKESTRELPenwrightMain"
stop_services() {
  [ -f "$work/service.pids" ] || return 0
  while read -r p; do kill "$p" 2>/dev/null; done <"$work/service.pids"
  rm -f "$work/service.pids"
}

# Display and bus of our own.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
[ "$DISPLAY" != ":" ] || fail "Xvfb did not start"
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$work</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 >"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 300); do grep -q . "$work/bus" 2>/dev/null && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "dbus-daemon did not start"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

# A window manager, so the About box carries its caption in a title bar.
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

gtk-sni-tray-standalone --watcher --top --end --size 32 >/dev/null 2>&1 &
pids+=($!)
watcher=""
for _ in $(seq 600); do
  # Answering for its property means the watcher is fully up, not only named.
  if gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered \
    2>/dev/null | grep -q true; then
    watcher=yes
    break
  fi
  sleep 0.1
done
[ -n "$watcher" ] || fail "the tray host did not start"

# The items the watcher knows, as "busname/path".
items() {
  gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null |
    grep -o "'[^']*'" | tr -d "'"
}

# run_language LANG TAG DEBUG ENTRY...: DEBUG "debug" starts the Monitor with
# the log settings file present (debug items in the menu, full About text).
run_language() {
  local lang=$1 tag=$2 debug=$3 root
  shift 3
  root="$work/root-$tag"
  mkdir -p "$root/home/Desktop" "$root/appdata/ORBIXKESTRELPenwrightMain/Demo" "$root/etc" "$root/lock"
  mkdir -m 0700 "$root/run"
  printf 'Demo Component' >"$root/appdata/ORBIXKESTRELPenwrightMain/Demo/DisplayName.txt"
  printf '2.4.1' >"$root/appdata/ORBIXKESTRELPenwrightMain/Demo/Version.txt"
  if [ "$debug" = debug ]; then
    (umask 077; printf '[ORBIXKESTRELPenwright]\nLog File=%s/PenwrightLog/ORBIXKESTRELPenwright.txt\nLog Level=5' \
      "$root/home/Desktop" >"$root/run/ORBIXKESTRELPenwright.ini")
  fi
  (export PENWRIGHT_ROOT=$root LANG=$lang LC_ALL=$lang; exec "$monitor") >"$out/monitor-$tag.log" 2>&1 &
  local mpid=$!
  pids+=($mpid)

  local item="" layout=""
  for _ in $(seq 600); do
    item=$(items | head -n1)
    [ -n "$item" ] && break
    sleep 0.1
  done
  if [ -z "$item" ]; then
    kill -0 "$mpid" 2>/dev/null || echo "the Monitor has ended"
    fail "$tag: the Monitor's icon never registered"
  fi
  # The watcher keeps "busname/path", or only the bus name of an item that
  # registered by path.
  local name=${item%%/*} path menu
  if [[ $item == */* ]]; then
    path=/${item#*/}
  else
    path=$(gdbus introspect --session -d "$name" -o / -r 2>/dev/null |
      grep -o 'node /org/ayatana/NotificationItem/[^ ]*' | head -n1 | cut -d' ' -f2)
  fi
  [ -n "$path" ] || fail "$tag: no item object"
  menu=$(gdbus call --session -d "$name" -o "$path" -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem Menu | grep -o "'/[^']*'" | tr -d "'" | head -n1)
  # Every entry asked for, once the service runs (the stand-in comes up at once).
  local want missing
  for _ in $(seq 150); do
    layout=$(gdbus call --session -d "$name" -o "$menu" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []' 2>/dev/null)
    missing=""
    for want in "$@"; do
      echo "$layout" | grep -q "'label': <'$want'>" || missing=$want
    done
    [ -z "$missing" ] && break
    sleep 0.1
  done
  echo "item $name $path menu $menu" >"$out/monitor-menu-$tag.txt"
  echo "$layout" >>"$out/monitor-menu-$tag.txt"
  for want in "$@"; do
    echo "$layout" | grep -q "'label': <'$want'>" || fail "$tag: menu entry '$want' missing"
  done
  sleep 1
  "$capture" "$out/monitor-tray-$tag.png" || fail "$tag: screenshot failed"
  # The host's menu: a right click on the icon at the right end of its bar.
  "$click" 784 16 3
  sleep 1.5
  "$capture" "$out/monitor-menu-$tag.png" || fail "$tag: screenshot failed"
  "$click" 400 500
  sleep 0.5

  # A second start asks the running Monitor for its About box.
  (export PENWRIGHT_ROOT=$root LANG=$lang LC_ALL=$lang; exec "$monitor") >>"$out/monitor-$tag.log" 2>&1
  local found=""
  for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"ORBIXKESTRELPenwright Monitor"'; then found=yes; break; fi
    sleep 0.1
  done
  [ -n "$found" ] || fail "$tag: no About box"
  sleep 1
  rm -f "$out/monitor-about-$tag.png"
  "$capture" "$out/monitor-about-$tag.png" || fail "$tag: screenshot failed"

  kill "$mpid"
  for _ in $(seq 100); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$mpid" 2>/dev/null && fail "$tag: the Monitor did not end on SIGTERM"
  stop_services
  for _ in $(seq 50); do [ -z "$(items)" ] && break; sleep 0.1; done
  echo "$tag: menu and About box shown"
}

rm -f "$out"/monitor-*.png
run_language en_US.UTF-8 en plain "Stop" "Restart" "Language" "TradChinese" "English" "System hint" "About" "Quit"
run_language zh_TW.UTF-8 zh-tw debug "停止" "重新啟動" "語言" "繁體中文" "英文" "系統提示" "關於" "螢幕截圖" \
  "關閉除錯模式" "離開"
echo "screenshots in $out"
