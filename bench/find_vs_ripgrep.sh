#!/bin/sh
# Builds and runs the body-search benchmark against ripgrep. ripgrep is
# needed by this benchmark only, so it is installed here and not by make.
set -e
cd "$(dirname "$0")/.."
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
if ! command -v rg >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends ripgrep
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_BENCH=ON -DQM_BUILD_UI=OFF -DQM_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "${JOBS:-2}" --target find_vs_ripgrep
exec build-bench/bench/find_vs_ripgrep "$@"
