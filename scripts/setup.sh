#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are missing; runs apt-get update at most once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t packages < <(grep -v -e '^#' -e '^[[:space:]]*$' "$here/packages.txt")
bash "$here/apt-install.sh" "${packages[@]}"
# Node.js (browser and protocol cross-check tests) may already come with its own npm; install Debian's only when absent.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
# The independent TWS client that the protocol cross-check test runs (tests/LibIBKR/node); reinstalled only when
# its lock file changed since the last install.
node_dir="$here/../tests/LibIBKR/node"
if [[ -f "$node_dir/package-lock.json" ]] && ! cmp -s "$node_dir/package-lock.json" "$node_dir/node_modules/.vlx-installed-lock"; then
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.vlx-installed-lock)
fi
# playwright-core, which drives Debian's chromium for the page tests (tests/browser); reinstalled only when its lock
# file changed since the last install.
browser_dir="$here/../tests/browser"
if [[ -f "$browser_dir/package-lock.json" ]] && ! cmp -s "$browser_dir/package-lock.json" "$browser_dir/node_modules/.vlx-installed-lock"; then
  (cd "$browser_dir" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json "$browser_dir/node_modules/.vlx-installed-lock")
fi
