#!/bin/bash
# Service benchmark, figures only:
#  1. keep-alive Echo requests per second over TLS 1.3 on one listener
#     (127.0.0.1:56485, an existing session, logging off), against the bare
#     libmicrohttpd TLS server with the same flags in the same run; the ratio;
#  2. the same with logging at level 5, for comparison;
#  3. the service's resident memory at start and with 32 open sessions.
#   bench/service/run.sh [build folder]   (default: build)
# Uses wrk (-t1 -c2, 5 s rounds, alternating, median of 3). Binds the service's
# fixed ports: run nothing else that uses them meanwhile.
set -u

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$source_dir/build}
build=$(cd "$build" && pwd)
service=$build/Penwright/ORBIXKESTRELPenwrightMain
adapter=$build/tests/fixtures/fixture_version.so
data=$build/tools/provision/data.dat
bare=$build/bench/service/penwright_bare_tls_server
for file in "$service" "$adapter" "$data" "$bare"; do
  [ -e "$file" ] || { echo "missing $file (build the project first)" >&2; exit 1; }
done
for tool in wrk curl jq; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

rounds=${PENWRIGHT_BENCH_ROUNDS:-5}
seconds=5
bare_port=56785

root=$(mktemp -d /tmp/penwright-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$root"
}
trap cleanup EXIT

program_folder=$root/home/.local/opt/ORBIXKESTRELPenwright
mkdir -p "$program_folder/ORBIXKESTREL" "$root/appdata/ORBIXKESTRELPenwrightMain" "$root/etc" "$root/log"
cp "$service" "$program_folder/ORBIXKESTRELPenwrightMain"
cp "$adapter" "$program_folder/ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so"
cp "$data" "$root/appdata/ORBIXKESTRELPenwrightMain/data.dat"
export PENWRIGHT_ROOT=$root

wait_port() {
  for _ in $(seq 300); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $1" >&2
  exit 1
}

# One request of the page format; prints the reply JSON.
post() {
  curl -sk --max-time 30 "https://127.0.0.1:56485/" \
    --data-urlencode "Parameter=$(printf '%s' "$1" | base64 -w0)"
}

start_service() {
  "$program_folder/ORBIXKESTRELPenwrightMain" 0 &
  service_pid=$!
  pids+=("$service_pid")
  wait_port 56485
}

stop_service() {
  kill -TERM "$service_pid"
  wait "$service_pid" 2>/dev/null
}

open_session() {
  post '{"FunctionName":"PenwrightEcho","PathID":"FF948C39510242A3A0513F39E67240A3","minServerVersion":"1.0.23.1214"}' |
    jq -r .SessionID | base64 -d
}

write_lua() {
  local body
  body="Parameter=$(printf '{"FunctionName":"PenwrightEcho","SessionId":"%s"}' "$1" | base64 -w0 |
    sed -e 's/+/%2B/g' -e 's/\//%2F/g' -e 's/=/%3D/g')"
  cat >"$root/echo.lua" <<LUA
wrk.method = "POST"
wrk.body = "$body"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
}

# Requests per second of one wrk round against port $1.
measure() {
  local out
  out=$(wrk -t1 -c2 -d"${seconds}s" -s "$root/echo.lua" "https://127.0.0.1:$1/")
  if printf '%s' "$out" | grep -q -E "Non-2xx|Socket errors"; then
    printf '%s\n' "$out" >&2
  fi
  printf '%s' "$out" | awk '/Requests\/sec/ {print $2}'
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

resident_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

"$bare" "$bare_port" "$data" 2>/dev/null &
pids+=("$!")
wait_port "$bare_port"

# --- 1. logging off ----------------------------------------------------------
start_service
rss_start=$(resident_kib "$service_pid")
session=$(open_session)
[ -n "$session" ] || { echo "no session id from Echo" >&2; exit 1; }
write_lua "$session"
check=$(post "$(printf '{"FunctionName":"PenwrightEcho","SessionId":"%s"}' "$session")" | jq -r .result | base64 -d)
[ "$check" = 0 ] || { echo "Echo on the session answered '$check'" >&2; exit 1; }

service_rates=() bare_rates=()
for _ in $(seq "$rounds"); do
  service_rates+=("$(measure 56485)")
  bare_rates+=("$(measure "$bare_port")")
done
service_rate=$(median "${service_rates[@]}")
bare_rate=$(median "${bare_rates[@]}")

# --- 3. memory with 32 sessions (same run) -----------------------------------
for _ in $(seq 31); do open_session >/dev/null; done
sleep 0.5
rss_32=$(resident_kib "$service_pid")
open_sessions=$(ls "$root"/appdata/ORBIXKESTRELPenwrightMain/Tempfile/Session_*/ORBIXQXKESTRELATLAdapter.so 2>/dev/null | wc -l)
stop_service

# --- 2. logging at level 5 ---------------------------------------------------
printf '[ORBIXKESTRELPenwright]\nLog File=%s/log/service.log\nLog Level=5\n' "$root" >"$root/etc/ORBIXKESTRELPenwright.ini"
chmod 600 "$root/etc/ORBIXKESTRELPenwright.ini"
start_service
session=$(open_session)
write_lua "$session"
logged_rates=()
for _ in $(seq "$rounds"); do logged_rates+=("$(measure 56485)"); done
logged_rate=$(median "${logged_rates[@]}")
stop_service

echo "Keep-alive Echo over TLS 1.3, wrk -t1 -c2, ${rounds} x ${seconds} s rounds (median)"
printf '  bare libmicrohttpd TLS server : %10.0f req/s   (rounds: %s)\n' "$bare_rate" "${bare_rates[*]}"
printf '  service, logging off          : %10.0f req/s   (rounds: %s)\n' "$service_rate" "${service_rates[*]}"
printf '  ratio service / bare          : %10.3f\n' "$(echo "$service_rate / $bare_rate" | bc -l)"
printf '  service, logging at level 5   : %10.0f req/s   (rounds: %s)\n' "$logged_rate" "${logged_rates[*]}"
echo "Resident memory of the service"
printf '  after start                   : %10d KiB\n' "$rss_start"
printf '  with %2d open sessions         : %10d KiB\n' "$open_sessions" "$rss_32"
