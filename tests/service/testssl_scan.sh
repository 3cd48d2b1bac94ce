#!/bin/bash
# Protocol scan of the service with testssl: only TLS 1.2 and TLS 1.3 may be
# offered, and no cipher suite with a SHA-1 MAC. Runs the real service in a
# PENWRIGHT_ROOT sandbox on its fixed ports.
#   testssl_scan.sh <service program> <adapter library> <data.dat>
# Exit 77 (skipped) when testssl or jq is missing.
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 <service program> <adapter library> <data.dat>" >&2
  exit 2
fi
service=$1 adapter=$2 data=$3

for tool in testssl jq; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: '$tool' is not installed (Debian packages testssl.sh and jq)"
    exit 77
  fi
done

root=$(mktemp -d /tmp/penwright-testssl-XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$root"
}
trap cleanup EXIT

program_folder=$root/home/.local/opt/ORBIXKESTRELPenwright
mkdir -p "$program_folder/ORBIXKESTREL" "$root/appdata/ORBIXKESTRELPenwrightMain"
cp "$service" "$program_folder/ORBIXKESTRELPenwrightMain"
cp "$adapter" "$program_folder/ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so"
cp "$data" "$root/appdata/ORBIXKESTRELPenwrightMain/data.dat"

PENWRIGHT_ROOT=$root "$program_folder/ORBIXKESTRELPenwrightMain" 0 &
pid=$!

# Wait for the first listener (the sanitizer build starts slowly).
ready=no
for _ in $(seq 600); do
  if (exec 3<>/dev/tcp/127.0.0.1/56485) 2>/dev/null; then ready=yes; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$ready" != yes ]; then
  echo "FAILED: the service did not listen on 127.0.0.1:56485"
  exit 1
fi

json=$root/scan.json
testssl --quiet --color 0 --warnings batch --openssl-timeout 5 --connect-timeout 5 \
  --protocols --cipher-per-proto --jsonfile "$json" --ip 127.0.0.1 localhost:56485 >"$root/scan.txt" 2>&1
if [ ! -s "$json" ]; then
  cat "$root/scan.txt"
  echo "FAILED: testssl wrote no findings"
  exit 1
fi

failed=0
finding() { jq -r --arg id "$1" '.[] | select(.id == $id) | .finding' "$json"; }
for id in SSLv2 SSLv3 TLS1 TLS1_1; do
  value=$(finding "$id")
  case $value in
    "not offered"*) echo "ok: $id $value" ;;
    *) echo "FAILED: $id is '$value', expected not offered"; failed=1 ;;
  esac
done
for id in TLS1_2 TLS1_3; do
  value=$(finding "$id")
  case $value in
    offered*) echo "ok: $id $value" ;;
    *) echo "FAILED: $id is '$value', expected offered"; failed=1 ;;
  esac
done

suites=$(jq -r '.[] | select(.id | startswith("cipher-tls")) | .finding' "$json")
if [ -z "$suites" ]; then
  echo "FAILED: no cipher suites were listed"
  failed=1
fi
# A suite whose IANA name ends in _SHA (OpenSSL: -SHA) uses HMAC-SHA1.
sha1=$(printf '%s\n' "$suites" | grep -E '(_SHA|-SHA)( |$)' || true)
if [ -n "$sha1" ]; then
  echo "FAILED: SHA-1 suites offered:"
  printf '%s\n' "$sha1"
  failed=1
else
  echo "ok: $(printf '%s\n' "$suites" | grep -c .) suites, none with SHA-1"
fi

if [ "$failed" -ne 0 ]; then cat "$root/scan.txt"; fi
exit "$failed"
