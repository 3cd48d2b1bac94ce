#!/bin/bash
# XML signing benchmark, figures only: KESTRELIFXSign of a 100 KiB document
# through the whole HTTPS path (service, session adapter, KESTREL component;
# keep-alive, wrk -t1 -c1) against the xmlsec1 command signing the same
# document (same template: enveloped, exclusive c14n, SHA-256, certificate in
# KeyInfo) with the same key, for an RSA-2048 and an ECDSA P-256 identity; the
# ratios. The xmlsec1 figure includes starting the command, as a script would.
#   bench/signing/xml_run.sh [build folder]   (default: build)
# Binds the service's fixed ports: run it under the ports lock.
set -u

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$source_dir/build}
build=$(cd "$build" && pwd)
service=$build/Penwright/ORBIXKESTRELPenwrightMain
adapter=$build/AdapterProject/ORBIXQXKESTRELATLAdapter.so
component=$build/KestrelComponent/KESTRELComponent.so
data=$build/tools/provision/data.dat
for file in "$service" "$adapter" "$component" "$data"; do
  [ -e "$file" ] || { echo "missing $file (build the project first)" >&2; exit 1; }
done
for tool in wrk curl jq openssl bc xmlsec1; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

rounds=${PENWRIGHT_BENCH_ROUNDS:-3}
seconds=5

root=$(mktemp -d /tmp/penwright-xmlbench-XXXXXX)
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
password=$(cat "$pki/password")

# --- the document: 100 KiB of records ---------------------------------------------
{
  printf '<Batch xmlns="urn:example:batch">'
  for n in $(seq 1 620); do
    printf '<Record Id="r%d"><Payee>Payee %d</Payee><Amount>%d.00</Amount><Memo>%s</Memo></Record>' \
      "$n" "$n" "$((n * 7))" "$(head -c 60 /dev/urandom | base64 -w0)"
  done
  printf '</Batch>'
} >"$pki/doc.xml"
size=$(stat -c %s "$pki/doc.xml")
template_for() {  # signature method name -> the document with an xmlsec1 template
  sed -e "s|</Batch>\$||" "$pki/doc.xml"
  printf '<ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><ds:SignedInfo>'
  printf '<ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>'
  printf '<ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#%s"/>' "$1"
  printf '<ds:Reference URI=""><ds:Transforms>'
  printf '<ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
  printf '<ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></ds:Transforms>'
  printf '<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference>'
  printf '</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data>'
  printf '</ds:KeyInfo></ds:Signature></Batch>'
}
template_for rsa-sha256 >"$pki/RSA.tmpl.xml"
template_for ecdsa-sha256 >"$pki/EC.tmpl.xml"

# --- requests -------------------------------------------------------------------
wait_port() {
  for _ in $(seq 300); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $1" >&2
  exit 1
}
form() { base64 -w0 | sed -e 's/+/%2B/g' -e 's/\//%2F/g' -e 's/=/%3D/g'; }
post_file() {  # JSON request in a file; prints the decoded "result"
  printf 'Parameter=' >"$root/body"
  form <"$1" >>"$root/body"
  curl -sk --max-time 60 "https://127.0.0.1:56485/" --data-binary "@$root/body" | jq -r '.result // empty' | base64 -d
}
sign_json() {  # kind -> JSON request file
  jq -cn --arg s "$session" --rawfile x "$pki/doc.xml" --arg p "$password" --arg subject "Bench $1" \
    '{FunctionName:"KESTRELIFXSign",SessionId:$s,PenwrightFunctionIndex:"21",strXML:$x,strId:"",strSignedIds:"",strSubject:$subject,strCSPProvider:"",strPin:$p,iFlags:"2",iKeyUsage:"0"}' \
    >"$root/sign-$1.json"
  printf '%s' "$root/sign-$1.json"
}

"$program_folder/ORBIXKESTRELPenwrightMain" 0 &
service_pid=$!
wait_port 56485
echo_json='{"FunctionName":"PenwrightEcho","PathID":"FF948C39510242A3A0513F39E67240A3","minServerVersion":"1.0.23.1214"}'
session=$(curl -sk --max-time 60 "https://127.0.0.1:56485/" --data "Parameter=$(printf '%s' "$echo_json" | form)" | jq -r .SessionID | base64 -d)
[ -n "$session" ] || { echo "no session id from Echo" >&2; exit 1; }

for kind in RSA EC; do
  jq -cn --arg s "$session" --arg p "$password" --arg dir "$pki" --arg f "$kind.p12" \
    '{FunctionName:"CAPIImportPKCS12",SessionId:$s,PenwrightFunctionIndex:"31",strPwd:$p,strFilePath:$dir,strFileName:$f,iFlags:"0"}' \
    >"$root/import.json"
  answer=$(post_file "$root/import.json")
  [ "$answer" = 0 ] || { echo "import of $kind answered '$answer'" >&2; exit 1; }
  post_file "$(sign_json "$kind")" >"$root/signed-$kind.xml"
  xmlsec1 --verify --trusted-pem "$pki/ca.crt" "$root/signed-$kind.xml" >/dev/null 2>&1 ||
    { echo "xmlsec1 does not verify the component's $kind signature" >&2; head -c 300 "$root/signed-$kind.xml" >&2; exit 1; }
  xmlsec1 --sign --privkey-pem "$pki/$kind.key,$pki/$kind.crt" --output "$root/xmlsec-$kind.xml" \
    "$pki/$kind.tmpl.xml" 2>/dev/null ||
    { echo "xmlsec1 cannot sign the $kind template" >&2; exit 1; }
done

measure_service() {  # kind -> requests per second
  printf 'Parameter=' >"$root/wrk-body"
  form <"$root/sign-$1.json" >>"$root/wrk-body"
  cat >"$root/sign.lua" <<LUA
local f = assert(io.open("$root/wrk-body", "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
  local out
  out=$(wrk -t1 -c1 -d"${seconds}s" -s "$root/sign.lua" "https://127.0.0.1:56485/")
  if printf '%s' "$out" | grep -q -E "Non-2xx|Socket errors"; then printf '%s\n' "$out" >&2; fi
  printf '%s' "$out" | awk '/Requests\/sec/ {print $2}'
}
measure_xmlsec() {  # kind -> signatures per second, starting the command each time
  local count=0 start now
  start=$(date +%s.%N)
  while :; do
    xmlsec1 --sign --privkey-pem "$pki/$1.key,$pki/$1.crt" --output "$root/xmlsec-out.xml" "$pki/$1.tmpl.xml" \
      2>/dev/null || return 1
    count=$((count + 1))
    now=$(date +%s.%N)
    if [ "$(echo "$now - $start >= $seconds" | bc -l)" = 1 ]; then break; fi
  done
  echo "$count / ($now - $start)" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "KESTRELIFXSign of a ${size}-byte document (enveloped, exc-c14n, SHA-256), ${rounds} x ${seconds} s rounds (median)"
for kind in RSA EC; do
  service_rates=() tool_rates=()
  for _ in $(seq "$rounds"); do
    service_rates+=("$(measure_service "$kind")")
    tool_rates+=("$(printf '%.1f' "$(measure_xmlsec "$kind")")")
  done
  s=$(median "${service_rates[@]}")
  t=$(median "${tool_rates[@]}")
  label=$([ "$kind" = RSA ] && echo "RSA-2048" || echo "ECDSA P-256")
  printf '  %-11s  HTTPS path %8.1f/s   xmlsec1 command %8.1f/s   ratio %.3f   (rounds: %s | %s)\n' \
    "$label" "$s" "$t" "$(echo "$s / $t" | bc -l)" "${service_rates[*]}" "${tool_rates[*]}"
done
