#!/bin/bash
# Runs the fuzz target for a short, bounded time; exits 77 (skipped) when it is not built.
#   run_fuzz.sh FUZZ_BINARY [SEED_DIR] [SECONDS]
fuzzer=$1 seeds=${2:-} seconds=${3:-30}
if [ ! -x "$fuzzer" ]; then
    echo "fuzz target not built ($fuzzer); build it with: cmake --preset fuzz &&" \
         "cmake --build --preset fuzz --target fuzz_thumbnail"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/new"
dirs=("$work/new")
[ -n "$seeds" ] && [ -d "$seeds" ] && dirs+=("$seeds")
exec "$fuzzer" "${dirs[@]}" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=20 \
    -max_len=1048576 -artifact_prefix="$work/" -print_final_stats=1
