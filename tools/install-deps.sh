#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when they are
# already there: apt-get runs only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjsmn-dev libfmt-dev libgnutls28-dev
  libmicrohttpd-dev libx11-dev
  libcurl4-openssl-dev testssl.sh wrk curl
  xvfb x11-utils jq
  libssl-dev libxmlsec1-dev libp11-dev libpcsclite-dev pcscd
  xmlsec1
  softhsm2 p11-kit p11-kit-modules opensc
  libsystemd-dev python3-dbusmock
  chromium libnss3-tools nodejs openssl ca-certificates
  pinentry-gtk2
  # The Monitor's desktop: tray icon, menu, balloons, message box, keys, screen.
  libgtk-3-dev
  libayatana-appindicator3-dev
  libnotify-dev
  libgdk-pixbuf-2.0-dev
  libxi-dev
  # The desktop tests: fake key presses, a private session bus, a tray host,
  # a window manager, and fonts for the Chinese and Japanese texts in screenshots.
  libxtst-dev
  dbus
  haskell-gtk-sni-tray-utils
  openbox
  fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Debian's nodejs comes without npm; other builds of nodejs carry their own.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
