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

# shellcheck source=../bench_common.sh
source "$(dirname "$0")/../bench_common.sh" "${1:-}"
adapter=$build/tests/fixtures/fixture_version.so
bare=$build/bench/service/penwright_bare_tls_server
bench_require_files "$service" "$adapter" "$data" "$bare"
bench_require_tools wrk curl jq

rounds=${PENWRIGHT_BENCH_ROUNDS:-5}
seconds=5
bare_port=56785

bench_sandbox penwright-bench
bench_install "$adapter"
mkdir -p "$root/log"

# One request of the page format; prints the reply JSON.
post() {
  curl -sk --max-time 30 "$service_url" \
    --data-urlencode "Parameter=$(printf '%s' "$1" | base64 -w0)"
}

open_session() {
  post '{"FunctionName":"PenwrightEcho","PathID":"FF948C39510242A3A0513F39E67240A3","minServerVersion":"1.0.23.1214"}' |
    jq -r .SessionID | base64 -d
}

write_lua() {
  local body
  body="Parameter=$(printf '{"FunctionName":"PenwrightEcho","SessionId":"%s"}' "$1" | form)"
  cat >"$root/echo.lua" <<LUA
wrk.method = "POST"
wrk.body = "$body"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
}

# Requests per second of one wrk round against port $1.
measure() { wrk_rate 2 "$root/echo.lua" "$1"; }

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
  service_rates+=("$(measure "$service_port")")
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
for _ in $(seq "$rounds"); do logged_rates+=("$(measure "$service_port")"); done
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
