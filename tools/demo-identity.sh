#!/usr/bin/env bash
# Makes a demonstration signing identity for a local installation: a demo CA
# (trusted only inside this installation's PENWRIGHT_ROOT) and "Demo Signer"'s
# PKCS#12 file. Nothing is done when the files exist already.
#   PENWRIGHT_ROOT=/abs/path tools/demo-identity.sh
# Output: $PENWRIGHT_ROOT/demo/demo-signer.p12 (password in demo/demo-signer.password,
# both 0600) and the CA in $PENWRIGHT_ROOT/trust/PenwrightDemoCA.crt.
set -euo pipefail
: "${PENWRIGHT_ROOT:?set PENWRIGHT_ROOT to the folder of the installation}"
demo=$PENWRIGHT_ROOT/demo
trust=$PENWRIGHT_ROOT/trust
[ -f "$demo/demo-signer.p12" ] && [ -f "$trust/PenwrightDemoCA.crt" ] && exit 0

umask 077
mkdir -p "$demo" "$trust"
work=$(mktemp -d "$demo/.work-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A fresh random password per installation: no built-in secret.
openssl rand -hex 16 >"$demo/demo-signer.password"

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 825 -subj "/C=TW/O=Penwright Demo/CN=Penwright Demo CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -sha256 -subj "/C=TW/O=Penwright Demo/CN=Demo Signer" \
  -keyout "$work/signer.key" -out "$work/signer.csr" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,nonRepudiation" \
  "extendedKeyUsage=emailProtection,clientAuth" >"$work/ext"
openssl x509 -req -in "$work/signer.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -days 825 \
  -sha256 -extfile "$work/ext" -out "$work/signer.crt" 2>/dev/null
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.crt" -certfile "$work/ca.crt" \
  -name "Demo Signer" -passout "file:$demo/demo-signer.password" -out "$demo/demo-signer.p12"
install -m 0644 "$work/ca.crt" "$trust/PenwrightDemoCA.crt"
echo "Demo identity: $demo/demo-signer.p12 (CA $trust/PenwrightDemoCA.crt)"
