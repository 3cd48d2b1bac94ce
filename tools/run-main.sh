#!/usr/bin/env bash
# Installs what is missing, builds the suite, installs it into install-root/ of
# the checkout and runs the tray Monitor in the foreground; the Monitor starts
# the service from its own folder and keeps it running (Ctrl-C ends both), with
# the demo page served on http://127.0.0.1:$PENWRIGHT_DEMO_PORT (default 56480).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
bash tools/build.sh release

export PENWRIGHT_ROOT=$top/install-root
mkdir -p "$PENWRIGHT_ROOT"
# Installed without starting it: the Monitor runs in the foreground below.
bash tools/install.sh --no-start
bash tools/demo-identity.sh
program_dir=$PENWRIGHT_ROOT/home/.local/opt/ORBIXKESTRELPenwright
demo_port=${PENWRIGHT_DEMO_PORT:-56480}
demo_url="http://127.0.0.1:$demo_port/demo/?p12=$PENWRIGHT_ROOT/demo/demo-signer.p12"

# The demo page and the library, from the installed copy; stopped with the service.
node "$top/tools/serve-client.mjs" "$program_dir/client" "$demo_port" >/dev/null &
demo_pid=$!
trap 'kill "$demo_pid" 2>/dev/null || true' EXIT

monitor=$program_dir/ORBIXKESTRELPenwrightMonitor
if [ ! -x "$monitor" ]; then
  echo "The Monitor was not built (see the CMake warnings); it is needed to run the suite" >&2
  exit 1
fi

cat <<MSG
The Monitor keeps the service running; without a display it runs without its tray icon.
The service listens on https://127.0.0.1:56485, 56585 and 56685 and on [::1] at the same ports.
Its root certificate (made for this installation): $program_dir/PenwrightRootCA.crt
Try, from another shell:
  curl --cacert $program_dir/PenwrightRootCA.crt -H 'Origin: https://example.org' \\
       --data-urlencode "Parameter=\$(printf '%s' '{"FunctionName":"PenwrightEcho","PathID":"FF948C39510242A3A0513F39E67240A3","minServerVersion":"1.0.23.1214"}' | base64 -w0)" \\
       https://127.0.0.1:56485/
(every value of the JSON answer is Base64 text)
To import a demo PKCS#12 identity, sign with it and verify the signature with curl:
  bash $top/tools/demo-sign.sh "text to sign"

Demo page (connect, import the demo identity, sign and verify in a browser):
  $demo_url
  The identity's password: $PENWRIGHT_ROOT/demo/demo-signer.password
  Your browser must trust the service's root certificate first. This folder's
  installation trusts it only inside $PENWRIGHT_ROOT; for your own Chromium:
  certutil -A -d sql:\$HOME/.pki/nssdb -n "Penwright Root CA" -t "C,," -i $program_dir/PenwrightRootCA.crt
  (tools/install.sh without PENWRIGHT_ROOT installs for your user and does this itself)
MSG
"$monitor"
