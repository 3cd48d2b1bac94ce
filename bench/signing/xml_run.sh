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

# shellcheck source=../bench_common.sh
source "$(dirname "$0")/../bench_common.sh" "${1:-}"
adapter=$build/AdapterProject/ORBIXQXKESTRELATLAdapter.so
component=$build/KestrelComponent/KESTRELComponent.so
bench_require_files "$service" "$adapter" "$component" "$data"
bench_require_tools wrk curl jq openssl bc xmlsec1

rounds=${PENWRIGHT_BENCH_ROUNDS:-3}
seconds=5

bench_sandbox penwright-xmlbench
bench_install "$adapter" "$component"
bench_make_identities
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
post_file() {  # JSON request in a file; prints the decoded "result"
  printf 'Parameter=' >"$root/body"
  form <"$1" >>"$root/body"
  curl -sk --max-time 60 "$service_url" --data-binary "@$root/body" | jq -r '.result // empty' | base64 -d
}
sign_json() {  # kind -> JSON request file
  jq -cn --arg s "$session" --rawfile x "$pki/doc.xml" --arg p "$password" --arg subject "Bench $1" \
    '{FunctionName:"KESTRELIFXSign",SessionId:$s,PenwrightFunctionIndex:"21",strXML:$x,strId:"",strSignedIds:"",strSubject:$subject,strCSPProvider:"",strPin:$p,iFlags:"2",iKeyUsage:"0"}' \
    >"$root/sign-$1.json"
  printf '%s' "$root/sign-$1.json"
}

start_service
session=$(echo_session)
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
  wrk_rate 1 "$root/sign.lua" "$service_port"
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
