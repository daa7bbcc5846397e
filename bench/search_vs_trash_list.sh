#!/usr/bin/env bash
# The deleted-item search over 10,000 "Deleted" entries against trash-cli's trash-list over
# 10,000 trashed items, in one run: prints both times, their ratio and the search's time per
# 1,000 entries. Installs trash-cli (a Debian package) when it is missing.
#
#   bench/search_vs_trash_list.sh [build-dir]
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../build}")
program=$build/bench/SearchBench
[ -x "$program" ] || { echo "no benchmark at $program: build first" >&2; exit 1; }

if ! command -v trash-list >/dev/null || ! command -v trash-put >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends trash-cli
fi

exec "$program"
