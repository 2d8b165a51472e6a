#!/usr/bin/env bash
# Installs what is missing, builds VantoluxService (release) and starts it on its default data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLX_TESTS=OFF
cmake --build "$root/build/release" --target VantoluxService
exec "$root/build/release/service/VantoluxService" "$@"
