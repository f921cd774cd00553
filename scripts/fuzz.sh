#!/usr/bin/env bash
# The fuzz targets of fuzz/ (libFuzzer with AddressSanitizer and UBSan, built with clang in
# build-fuzz/, apart from the normal build).
#   scripts/fuzz.sh --list               names the targets
#   scripts/fuzz.sh TARGET [SECONDS]     runs one target in one process (one core) for SECONDS
#                                        (default 600) from its checked-in corpus; new inputs go
#                                        to build-fuzz/corpus/, a finding to build-fuzz/findings/
#   scripts/fuzz.sh --ci [RUNS]          every calendar target for RUNS inputs (default 6000), every
#                                        other for five times as many, from its corpus alone, then every regression input; fails on any finding
#                                        and prints the reproducer. The runs start from a fixed seed
#                                        (FUZZ_SEED, default 20261213) and count inputs, not
#                                        seconds, so that how far CI gets does not depend on the
#                                        machine's load. Long runs take a new seed each time
#   scripts/fuzz.sh --regress            only the regression inputs (fuzz/regressions/TARGET/)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-fuzz
seed_args=()
budget_args=()  # -max_total_time or -runs
corpus_root=$dir/corpus
targets=(exchange_file_fuzzer update_file_fuzzer record_converter_fuzzer category_block_fuzzer
         table_file_fuzzer settings_store_fuzzer log_file_fuzzer error_file_fuzzer
         ical_extract_fuzzer ical_update_fuzzer)
# Per input: the calendar targets get a few seconds (libical on a large calendar is slow under the
# sanitizers); a slower input is a hang, which is a finding.
timeout_of() {
  case "$1" in
    ical_*) echo 10 ;;
    *) echo 2 ;;
  esac
}
# The inputs of a CI run: the calendar targets run about ten times slower than the others.
ci_runs_of() {
  case "$1" in
    ical_*) echo "$2" ;;
    *) echo $(($2 * 5)) ;;
  esac
}
max_len_of() {
  case "$1" in
    ical_*) echo 16384 ;;
    error_file_fuzzer) echo 70000 ;;
    *) echo 12000 ;;
  esac
}

# DBC_FUZZ_NO_BUILD=1 runs the targets as they are built (for runs one after another).
build() {
  [ -z "${DBC_FUZZ_NO_BUILD:-}" ] || return 0
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DDBC_FUZZ=ON -DBUILD_TESTING=OFF \
    -DDBC_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build "$dir" -j"${FUZZ_BUILD_JOBS:-2}" --target fuzz_targets
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs a target for budget_args from its corpus (and a dictionary when there is one). Prints the
# findings and answers 1 when there was one.
run() {
  local target=$1 out=$corpus_root/$1 findings=$dir/findings/$1
  mkdir -p "$out" "$findings"
  local dict=()
  [ -f "fuzz/dict/${target%_fuzzer}.dict" ] && dict=(-dict="fuzz/dict/${target%_fuzzer}.dict")
  local log=$dir/findings/$target.log
  local status=0
  "$dir/bin/$target" "$out" "fuzz/corpus/${target%_fuzzer}" ${dict[@]+"${dict[@]}"} \
    "${budget_args[@]}" -timeout="$(timeout_of "$target")" \
    -max_len="$(max_len_of "$target")" ${seed_args[@]+"${seed_args[@]}"} -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
  grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|cov:" "$log" |
    tail -n 3 | sed "s/^/$target: /" >&2
  if [ $status -ne 0 ]; then
    echo "$target: FINDING (exit $status); the run's end:" >&2
    tail -n 60 "$log" >&2
    for f in "$findings"/*; do
      [ -f "$f" ] || continue
      echo "reproducer $f (base64):" >&2
      head -c 20000 "$f" | base64 >&2
    done
    return 1
  fi
}

# Runs every regression input of every target once; answers 1 when one of them fails.
regress() {
  local failed=0 count=0
  for target in "${targets[@]}"; do
    local inputs=fuzz/regressions/${target%_fuzzer}
    [ -d "$inputs" ] || continue
    for f in "$inputs"/*; do
      [ -f "$f" ] || continue
      count=$((count + 1))
      if ! "$dir/bin/$target" -timeout="$(timeout_of "$target")" "$f" >"$dir/regress.log" 2>&1; then
        echo "regression input $f of $target fails:" >&2
        tail -n 40 "$dir/regress.log" >&2
        failed=1
      fi
    done
  done
  echo "regression inputs run: $count" >&2
  return $failed
}

case "${1:-}" in
  --list) printf '%s\n' "${targets[@]}" ;;
  --ci)
    # The inputs found go to a fresh folder, so that a run here starts where CI's does.
    seed_args=(-seed="${FUZZ_SEED:-20261213}" -reload=0)
    corpus_root=$dir/ci-corpus
    build
    rm -rf "$corpus_root" "$dir/findings"
    failed=0
    for target in "${targets[@]}"; do
      budget_args=(-runs="$(ci_runs_of "$target" "${2:-6000}")")
      run "$target" || failed=1
    done
    regress || failed=1
    exit $failed ;;
  --regress) build; regress ;;
  ""|-h|--help) sed -n '2,14p' "$0" >&2; exit 2 ;;
  *)
    target=$1
    seconds=${2:-600}
    printf '%s\n' "${targets[@]}" | grep -qx "$target" || { echo "unknown target $target" >&2; exit 2; }
    budget_args=(-max_total_time="$seconds")
    build
    run "$target" ;;
esac
