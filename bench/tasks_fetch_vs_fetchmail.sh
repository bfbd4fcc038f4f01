#!/bin/sh
# Builds and runs the end-to-end fetch benchmark against fetchmail. fetchmail
# is needed by this benchmark only, so it is installed here and not by make.
set -e
cd "$(dirname "$0")/.."
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
if ! command -v fetchmail >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends fetchmail
fi
make bench
exec build-bench/bench/tasks_fetch_vs_fetchmail "$@"
