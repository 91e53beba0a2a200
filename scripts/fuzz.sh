#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build/fuzz and runs each for the given number of seconds (default 60), starting from its
# seeds in fuzz/corpus/<target>/ and the inputs found by earlier runs (build/fuzz/corpus/<target>/).
# QC_FUZZ_SMOKE=1 starts from the seeds alone and keeps nothing. Fails when any target crashes,
# leaks, hangs or does not build; a crashing input is kept as
# build/fuzz/findings/<target>-crash-*. Prints the executions each target reached.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
"$here/scripts/setup.sh"
build="$here/build/fuzz"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Debug keeps every assertion; -O1 runs the instrumented code several times faster than -O0.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQC_FUZZ=ON -DQC_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target qc_fuzzers --parallel "${QC_FUZZ_BUILD_JOBS:-$(nproc)}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < "$build/fuzz/targets.txt"
fi
mkdir -p "$build/findings"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# One target's run; its output goes to $scratch/<target>.log and its exit status to .status.
run_target() {
    local target="$1"
    local work="$build/corpus/$target"
    if [ -n "${QC_FUZZ_SMOKE:-}" ]; then
        # A smoke run starts from the committed seeds only: the grown corpus can take longer to
        # replay than the run is given.
        work="$scratch/corpus/$target"
    fi
    mkdir -p "$work"
    local seeds=("$here/fuzz/corpus/$target")
    if [ "$target" = fuzz_langfile ]; then
        seeds+=("$build/src/app/Languages")
    fi
    local status=0
    # Leaks count as findings; Qt's one-time allocations stay reachable and are not reported.
    # Allocation stacks are cut to two frames: unwinding by frame pointers through Debian's Qt
    # (built without them) yields ever new stacks, and storing them slowed a long run down several
    # times over. A saved input rerun by hand shows the full stacks.
    ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:malloc_context_size=2" UBSAN_OPTIONS="print_stacktrace=1" \
        QT_QPA_PLATFORM=offscreen "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
        "$work" "${seeds[@]}" >"$scratch/$target.log" 2>&1 || status=$?
    echo "$status" >"$scratch/$target.status"
}

# QC_FUZZ_PARALLEL targets run at once (default one: the machine is often shared).
parallel="${QC_FUZZ_PARALLEL:-1}"
for target in "${targets[@]}"; do
    [ -n "$target" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
    [ -n "$target" ] || continue
    status="$(cat "$scratch/$target.status" 2>/dev/null || echo 1)"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log" | tail -1)"
    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        echo "== $target failed (exit $status); the end of its output:"
        tail -n 40 "$scratch/$target.log"
    fi
    printf '%-22s %12s executions  %s\n' "$target" "${runs:-?}" "$([ "$status" -eq 0 ] && echo ok || echo FAILED)"
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
