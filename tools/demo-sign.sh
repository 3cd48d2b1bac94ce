#!/usr/bin/env bash
# Talks to a running service the way a page does, with curl: opens a session,
# imports the demo PKCS#12 identity (CAPIImportPKCS12), signs a text with it
# (CAPISign) and verifies the signature (CAPIVerify). Run it from another shell
# while tools/run-main.sh is running.
#   tools/demo-sign.sh ["text to sign"]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export PENWRIGHT_ROOT=${PENWRIGHT_ROOT:-$top/install-root}
ca=$PENWRIGHT_ROOT/home/.local/opt/ORBIXKESTRELPenwright/PenwrightRootCA.crt
demo=$PENWRIGHT_ROOT/demo
text=${1:-Hello from Penwright}

# One request: JSON built by jq (no quoting by hand), Base64 into the form field
# "Parameter"; every value of the answer is Base64 and is decoded here.
call() {
  local json
  # The request goes through pipes, never the command line: it can hold a password.
  jq -cnj "$@" | base64 -w0 |
    curl -sS --cacert "$ca" -H 'Origin: https://example.org' --data-urlencode "Parameter@-" https://127.0.0.1:56485/ |
    jq -c 'map_values(@base64d)'
}
value() { jq -r ".$1 // empty"; }

echo "== open a session (PenwrightEcho)"
answer=$(call '{FunctionName:"PenwrightEcho",PathID:"FF948C39510242A3A0513F39E67240A3",minServerVersion:"1.0.23.1214"}')
echo "$answer"
session=$(value SessionID <<<"$answer")
[ -n "$session" ] || { echo "no session" >&2; exit 1; }

password_file=$demo/demo-signer.password
echo "== CAPIImportPKCS12 $demo/demo-signer.p12"
call --arg s "$session" --rawfile pwd "$password_file" --arg dir "$demo" \
  '{FunctionName:"CAPIImportPKCS12",SessionId:$s,PenwrightFunctionIndex:"31",strPwd:($pwd|rtrimstr("\n")),strFilePath:$dir,strFileName:"demo-signer.p12",iFlags:"0"}'
echo "(0: imported; 5018: the identity is in the store already)"

echo "== CAPISign \"$text\" (attached, SHA-256)"
answer=$(call --arg s "$session" --rawfile pin "$password_file" --arg data "$text" \
  '{FunctionName:"CAPISign",SessionId:$s,PenwrightFunctionIndex:"14",bData:$data,bEncoding:"UTF-8",bSubject:"Demo Signer",bIssuer:"",bProvider:"",bPIN:($pin|rtrimstr("\n")),iFlags:"0",iKeyUsage:"0",iReplugTime:"0"}')
signature=$(value result <<<"$answer")
[ -n "$signature" ] || { echo "signing failed: $answer" >&2; exit 1; }
echo "signature (Base64 DER CMS, ${#signature} characters): ${signature:0:72}..."

echo "== CAPIVerify"
call --arg s "$session" --arg sig "$signature" \
  '{FunctionName:"CAPIVerify",SessionId:$s,PenwrightFunctionIndex:"23",strSignature:$sig,bData:"",strSubject:"Demo Signer",Flags:"0",iKeyUsage:"0",nTime:"0"}'
echo "(result 0 means the signature and its certificate chain are valid)"
