#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs its main job. Until the
# service program exists, the main job lists what was built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
bash tools/build.sh release
echo "Built:"
find build -maxdepth 2 -type f \( -perm -u+x -o -name '*.a' -o -name '*.so' \) \
  ! -path '*/CMakeFiles/*' -printf '  %p\n' | sort
