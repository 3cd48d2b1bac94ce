#!/bin/bash
# Signing benchmark, figures only: CAPISign of 1 KiB through the whole HTTPS
# path (service, session adapter, KESTREL component; keep-alive, wrk -t1 -c1)
# against the same CMS signature made directly with OpenSSL in one process,
# for an RSA-2048 and an ECDSA P-256 identity, in the same run; the ratios.
#   bench/signing/run.sh [build folder]   (default: build)
# Binds the service's fixed ports: run nothing else that uses them meanwhile.
set -u

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$source_dir/build}
build=$(cd "$build" && pwd)
service=$build/Penwright/ORBIXKESTRELPenwrightMain
adapter=$build/AdapterProject/ORBIXQXKESTRELATLAdapter.so
component=$build/KestrelComponent/KESTRELComponent.so
data=$build/tools/provision/data.dat
direct=$build/bench/signing/penwright_cms_direct
for file in "$service" "$adapter" "$component" "$data" "$direct"; do
  [ -e "$file" ] || { echo "missing $file (build the project first)" >&2; exit 1; }
done
for tool in wrk curl jq openssl bc; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

rounds=${PENWRIGHT_BENCH_ROUNDS:-3}
seconds=5

root=$(mktemp -d /tmp/penwright-signbench-XXXXXX)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  rm -rf "$root"
}
trap cleanup EXIT

# --- the installation -------------------------------------------------------
program_folder=$root/home/.local/opt/ORBIXKESTRELPenwright
registry=$root/home/.config/ORBIXKESTRELPenwright/com
mkdir -p "$program_folder/ORBIXKESTREL" "$root/appdata/ORBIXKESTRELPenwrightMain" "$root/etc" "$root/trust" \
  "$registry" "$root/pki"
chmod 700 "$registry" "$root/pki"
cp "$service" "$program_folder/ORBIXKESTRELPenwrightMain"
cp "$adapter" "$program_folder/ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so"
cp "$component" "$program_folder/KESTRELComponent.so"
cp "$data" "$root/appdata/ORBIXKESTRELPenwrightMain/data.dat"
printf '%s\n' "$program_folder/KESTRELComponent.so" >"$registry/{C55E212B-0F1B-4C91-BB31-5345E9D246D4}"
chmod 600 "$registry/{C55E212B-0F1B-4C91-BB31-5345E9D246D4}"
export PENWRIGHT_ROOT=$root

# --- the identities -----------------------------------------------------------
pki=$root/pki
openssl rand -hex 12 >"$pki/password"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=Bench CA" \
  -addext "basicConstraints=critical,CA:TRUE" -keyout "$pki/ca.key" -out "$pki/ca.crt" 2>/dev/null
cp "$pki/ca.crt" "$root/trust/BenchCA.crt"
make_identity() {  # name, openssl -newkey argument
  openssl req -newkey "$2" -nodes -sha256 -subj "/CN=Bench $1" -keyout "$pki/$1.key" -out "$pki/$1.csr" 2>/dev/null
  openssl x509 -req -in "$pki/$1.csr" -CA "$pki/ca.crt" -CAkey "$pki/ca.key" -CAcreateserial -days 30 -sha256 \
    -out "$pki/$1.crt" 2>/dev/null
  openssl pkcs12 -export -inkey "$pki/$1.key" -in "$pki/$1.crt" -certfile "$pki/ca.crt" \
    -passout "file:$pki/password" -out "$pki/$1.p12"
}
make_identity RSA rsa:2048
make_identity EC ec:<(openssl ecparam -name prime256v1)
head -c 768 /dev/urandom | base64 -w0 >"$pki/data"   # 1024 bytes of text
password=$(cat "$pki/password")
text=$(cat "$pki/data")

# --- requests -------------------------------------------------------------------
wait_port() {
  for _ in $(seq 300); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $1" >&2
  exit 1
}
form() { printf '%s' "$1" | base64 -w0 | sed -e 's/+/%2B/g' -e 's/\//%2F/g' -e 's/=/%3D/g'; }
post() {  # JSON request; prints the decoded "result"
  curl -sk --max-time 60 "https://127.0.0.1:56485/" --data "Parameter=$(form "$1")" | jq -r '.result // empty' | base64 -d
}
sign_json() {
  jq -cn --arg s "$session" --arg d "$text" --arg p "$password" --arg subject "Bench $1" \
    '{FunctionName:"CAPISign",SessionId:$s,PenwrightFunctionIndex:"14",bData:$d,bEncoding:"UTF-8",bSubject:$subject,bIssuer:"",bProvider:"",bPIN:$p,iFlags:"0",iKeyUsage:"0",iReplugTime:"0"}'
}

"$program_folder/ORBIXKESTRELPenwrightMain" 0 &
service_pid=$!
wait_port 56485
echo_json='{"FunctionName":"PenwrightEcho","PathID":"FF948C39510242A3A0513F39E67240A3","minServerVersion":"1.0.23.1214"}'
session=$(curl -sk --max-time 60 "https://127.0.0.1:56485/" --data "Parameter=$(form "$echo_json")" | jq -r .SessionID | base64 -d)
[ -n "$session" ] || { echo "no session id from Echo" >&2; exit 1; }

for kind in RSA EC; do
  answer=$(post "$(jq -cn --arg s "$session" --arg p "$password" --arg dir "$pki" --arg f "$kind.p12" \
    '{FunctionName:"CAPIImportPKCS12",SessionId:$s,PenwrightFunctionIndex:"31",strPwd:$p,strFilePath:$dir,strFileName:$f,iFlags:"0"}')")
  [ "$answer" = 0 ] || { echo "import of $kind answered '$answer'" >&2; exit 1; }
  signature=$(post "$(sign_json "$kind")")
  verdict=$(post "$(jq -cn --arg s "$session" --arg sig "$signature" \
    '{FunctionName:"CAPIVerify",SessionId:$s,PenwrightFunctionIndex:"23",strSignature:$sig,bData:"",strSubject:"",Flags:"0",iKeyUsage:"0",nTime:"0"}')")
  [ "$verdict" = 0 ] || { echo "the $kind signature did not verify ('$verdict')" >&2; exit 1; }
done

measure_service() {  # kind -> requests per second
  printf 'wrk.method = "POST"\nwrk.body = "Parameter=%s"\nwrk.headers["Content-Type"] = "application/x-www-form-urlencoded"\n' \
    "$(form "$(sign_json "$1")")" >"$root/sign.lua"
  local out
  out=$(wrk -t1 -c1 -d"${seconds}s" -s "$root/sign.lua" "https://127.0.0.1:56485/")
  if printf '%s' "$out" | grep -q -E "Non-2xx|Socket errors"; then printf '%s\n' "$out" >&2; fi
  printf '%s' "$out" | awk '/Requests\/sec/ {print $2}'
}
measure_direct() { "$direct" "$pki/$1.p12" "$pki/password" "$pki/data" "$seconds"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "CAPISign of 1 KiB (CMS SignedData, SHA-256, attached), ${rounds} x ${seconds} s rounds (median)"
for kind in RSA EC; do
  service_rates=() direct_rates=()
  for _ in $(seq "$rounds"); do
    service_rates+=("$(measure_service "$kind")")
    direct_rates+=("$(measure_direct "$kind")")
  done
  s=$(median "${service_rates[@]}")
  d=$(median "${direct_rates[@]}")
  label=$([ "$kind" = RSA ] && echo "RSA-2048" || echo "ECDSA P-256")
  printf '  %-11s  HTTPS path %8.1f/s   direct OpenSSL %8.1f/s   ratio %.3f   (rounds: %s | %s)\n' \
    "$label" "$s" "$d" "$(echo "$s / $d" | bc -l)" "${service_rates[*]}" "${direct_rates[*]}"
done
