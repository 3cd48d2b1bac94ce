#!/usr/bin/env bash
# Configures and builds one flavour of the suite.
#   tools/build.sh [release|sanitize|fuzz]   (default: release)
# Build folders: build/, build-sanitize/, build-fuzz/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
jobs=$(nproc 2>/dev/null || echo 2)

case "$flavour" in
  # Line tables only (-g1): enough for backtraces and crash reports, and the
  # build takes about a third less time than with full debug information.
  release)  dir=build;          args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                                      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                                      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  # The sanitizers' reports need only line tables too.
  sanitize) dir=build-sanitize; args=(-DCMAKE_BUILD_TYPE=Debug -DPENWRIGHT_SANITIZE=ON -DPENWRIGHT_BENCH=OFF
                                      "-DCMAKE_CXX_FLAGS_DEBUG=-g1" "-DCMAKE_C_FLAGS_DEBUG=-g1") ;;
  fuzz)     dir=build-fuzz;     args=(-DCMAKE_BUILD_TYPE=Debug -DPENWRIGHT_FUZZ=ON -DPENWRIGHT_TESTS=OFF -DPENWRIGHT_PROGRAMS=OFF
                                      -DPENWRIGHT_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

cmake -S "$top" -B "$top/$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$top/$dir" -j "$jobs"
