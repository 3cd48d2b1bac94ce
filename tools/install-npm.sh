#!/usr/bin/env bash
# Installs the pinned npm packages of the browser tests into one build folder
# (BUILD/npm), never globally. No browser is downloaded: the tests drive
# Debian's /usr/bin/chromium.
#   tools/install-npm.sh [BUILD]   (default: build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
prefix=$build/npm
playwright_version=1.61.0

installed=$(node -p "require('$prefix/node_modules/playwright-core/package.json').version" 2>/dev/null || true)
[ "$installed" = "$playwright_version" ] && exit 0

mkdir -p "$prefix"
# The folder's own package.json keeps npm from climbing to a parent project.
[ -f "$prefix/package.json" ] || printf '{ "private": true }\n' >"$prefix/package.json"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$prefix" --no-audit --no-fund --ignore-scripts \
  --save-exact "playwright-core@$playwright_version"
