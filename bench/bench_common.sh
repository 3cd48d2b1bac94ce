# Shared set-up of the benchmark scripts, sourced by them (not run): the build
# folder's programs, a sandbox root the service installs into, starting and
# stopping the service on its fixed port, wrk rounds and medians.
#   source "$(dirname "$0")/../bench_common.sh" "${1:-}"
# Sets source_dir, build, service, data, root (after bench_sandbox) and
# program_folder (after bench_install). Processes put into pids are ended,
# and root removed, when the script exits.

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$source_dir/build}
build=$(cd "$build" && pwd)
service=$build/Penwright/ORBIXKESTRELPenwrightMain
data=$build/tools/provision/data.dat
service_port=56485
service_url=https://127.0.0.1:$service_port/

bench_require_files() {
  local file
  for file in "$@"; do
    [ -e "$file" ] || { echo "missing $file (build the project first)" >&2; exit 1; }
  done
}

bench_require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
  done
}

pids=()
bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -z "${root:-}" ] || rm -rf "$root"
}

# A fresh root for PENWRIGHT_ROOT, removed on exit; $1 names it.
bench_sandbox() {
  root=$(mktemp -d "/tmp/$1-XXXXXX")
  trap bench_cleanup EXIT
}

# Installs the service with the adapter $1 under root; with a component $2 it
# is registered the way the installer does it.
bench_install() {
  program_folder=$root/home/.local/opt/ORBIXKESTRELPenwright
  mkdir -p "$program_folder/ORBIXKESTREL" "$root/appdata/ORBIXKESTRELPenwrightMain" "$root/etc"
  cp "$service" "$program_folder/ORBIXKESTRELPenwrightMain"
  cp "$1" "$program_folder/ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so"
  cp "$data" "$root/appdata/ORBIXKESTRELPenwrightMain/data.dat"
  if [ $# -ge 2 ]; then
    local registry=$root/home/.config/ORBIXKESTRELPenwright/com
    mkdir -p "$registry"
    chmod 700 "$registry"
    cp "$2" "$program_folder/KESTRELComponent.so"
    printf '%s\n' "$program_folder/KESTRELComponent.so" >"$registry/{C55E212B-0F1B-4C91-BB31-5345E9D246D4}"
    chmod 600 "$registry/{C55E212B-0F1B-4C91-BB31-5345E9D246D4}"
  fi
  export PENWRIGHT_ROOT=$root
}

# A CA in root/trust and, signed by it, PKCS#12 identities RSA and EC (RSA-2048,
# ECDSA P-256) in pki=root/pki under the random password in pki/password.
bench_make_identities() {
  pki=$root/pki
  mkdir -p "$root/trust" "$pki"
  chmod 700 "$pki"
  openssl rand -hex 12 >"$pki/password"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=Bench CA" \
    -addext "basicConstraints=critical,CA:TRUE" -keyout "$pki/ca.key" -out "$pki/ca.crt" 2>/dev/null
  cp "$pki/ca.crt" "$root/trust/BenchCA.crt"
  bench_make_identity RSA rsa:2048
  bench_make_identity EC ec:<(openssl ecparam -name prime256v1)
}
bench_make_identity() {  # name, openssl -newkey argument
  openssl req -newkey "$2" -nodes -sha256 -subj "/CN=Bench $1" -keyout "$pki/$1.key" -out "$pki/$1.csr" 2>/dev/null
  openssl x509 -req -in "$pki/$1.csr" -CA "$pki/ca.crt" -CAkey "$pki/ca.key" -CAcreateserial -days 30 -sha256 \
    -out "$pki/$1.crt" 2>/dev/null
  openssl pkcs12 -export -inkey "$pki/$1.key" -in "$pki/$1.crt" -certfile "$pki/ca.crt" \
    -passout "file:$pki/password" -out "$pki/$1.p12"
}

wait_port() {
  for _ in $(seq 300); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $1" >&2
  exit 1
}

start_service() {
  "$program_folder/ORBIXKESTRELPenwrightMain" 0 &
  service_pid=$!
  pids+=("$service_pid")
  wait_port "$service_port"
}

stop_service() {
  kill -TERM "$service_pid"
  wait "$service_pid" 2>/dev/null
}

# Standard input as Base64, escaped for a form body.
form() { base64 -w0 | sed -e 's/+/%2B/g' -e 's/\//%2F/g' -e 's/=/%3D/g'; }

# A new session's id from Echo.
echo_session() {
  local echo_json='{"FunctionName":"PenwrightEcho","PathID":"FF948C39510242A3A0513F39E67240A3","minServerVersion":"1.0.23.1214"}'
  curl -sk --max-time 60 "$service_url" --data "Parameter=$(printf '%s' "$echo_json" | form)" | jq -r .SessionID |
    base64 -d
}

# Requests per second of one wrk round of $seconds (one thread, $1 connections, script $2)
# against port $3; wrk's report goes to standard error when requests failed.
wrk_rate() {
  local out
  out=$(wrk -t1 -c"$1" -d"${seconds:?set by the script}s" -s "$2" "https://127.0.0.1:$3/")
  if printf '%s' "$out" | grep -q -E "Non-2xx|Socket errors"; then
    printf '%s\n' "$out" >&2
  fi
  printf '%s' "$out" | awk '/Requests\/sec/ {print $2}'
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
