#!/bin/sh
# Builds and runs the end-to-end fetch benchmark (raw client, quillmoor-cli,
# fetchmail) on the realistic mix of sizes and then on small messages; extra
# arguments go to both runs. fetchmail is needed by this benchmark only, so
# it is installed here and not by make.
set -e
cd "$(dirname "$0")/.."
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
if ! command -v fetchmail >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends fetchmail
fi
make bench
for set in mix small; do
  build-bench/bench/tasks_fetch_vs_fetchmail --set=$set "$@"
done
