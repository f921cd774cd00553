#!/usr/bin/env bash
# Builds the project and runs every test through CTest.
#   scripts/test.sh              normal build (warnings as errors) in build/, the build that
#                                scripts/hotsync.sh makes too
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --quick      the normal build without the fault sweeps and the simulation
#                                (CTest label "sweep"), for a change's first check
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build
flags=(-DDBC_WERROR=ON)
select=()
case "${1:-}" in
  --sanitize)
    dir=build-asan
    flags+=(-DDBC_SANITIZE=ON -DDBC_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  --quick) select=(-LE sweep) ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--sanitize | --quick]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
# Test files go to tmpfs (/dev/shm) where the machine has it: no test depends on the disk's own
# durability (the power-cut tests keep their own record of what was synced), and the sweeps' many
# syncs then cost nothing. /dev/shm itself, not a folder below it: the host keeps some paths below
# 50 bytes, and each test's scratch folder (named by its process) is removed by the test.
# TEST_TMPDIR set by the caller wins.
if [ -z "${TEST_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TEST_TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j2 --timeout 1200 ${select[@]+"${select[@]}"}
