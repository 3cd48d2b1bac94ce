#!/bin/bash
# Signing benchmark, figures only: CAPISign of 1 KiB through the whole HTTPS
# path (service, session adapter, KESTREL component; keep-alive, wrk -t1 -c1)
# against the same CMS signature made directly with OpenSSL in one process,
# for an RSA-2048 and an ECDSA P-256 identity, in the same run; the ratios.
#   bench/signing/run.sh [build folder]   (default: build)
# Binds the service's fixed ports: run nothing else that uses them meanwhile.
set -u

# shellcheck source=../bench_common.sh
source "$(dirname "$0")/../bench_common.sh" "${1:-}"
adapter=$build/AdapterProject/ORBIXQXKESTRELATLAdapter.so
component=$build/KestrelComponent/KESTRELComponent.so
direct=$build/bench/signing/penwright_cms_direct
bench_require_files "$service" "$adapter" "$component" "$data" "$direct"
bench_require_tools wrk curl jq openssl bc

rounds=${PENWRIGHT_BENCH_ROUNDS:-3}
seconds=5

bench_sandbox penwright-signbench
bench_install "$adapter" "$component"
bench_make_identities
head -c 768 /dev/urandom | base64 -w0 >"$pki/data"   # 1024 bytes of text
password=$(cat "$pki/password")
text=$(cat "$pki/data")

# --- requests -------------------------------------------------------------------
post() {  # JSON request; prints the decoded "result"
  curl -sk --max-time 60 "$service_url" --data "Parameter=$(printf '%s' "$1" | form)" | jq -r '.result // empty' |
    base64 -d
}
sign_json() {
  jq -cn --arg s "$session" --arg d "$text" --arg p "$password" --arg subject "Bench $1" \
    '{FunctionName:"CAPISign",SessionId:$s,PenwrightFunctionIndex:"14",bData:$d,bEncoding:"UTF-8",bSubject:$subject,bIssuer:"",bProvider:"",bPIN:$p,iFlags:"0",iKeyUsage:"0",iReplugTime:"0"}'
}

start_service
session=$(echo_session)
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
    "$(printf '%s' "$(sign_json "$1")" | form)" >"$root/sign.lua"
  wrk_rate 1 "$root/sign.lua" "$service_port"
}
measure_direct() { "$direct" "$pki/$1.p12" "$pki/password" "$pki/data" "$seconds"; }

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
