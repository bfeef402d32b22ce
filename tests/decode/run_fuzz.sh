#!/bin/bash
# Runs the fuzz target for a short, bounded time; exits 77 (skipped) when it is not built.
#   run_fuzz.sh FUZZ_BINARY [SEED_DIR] [SECONDS]
# fuzz/seeds (files that once cost hundreds of megabytes, or made libjpeg read beyond the
# file, and a progressive 4:2:0 photo with restart intervals that the target decodes at 1/4
# scale, through our own reader) always joins the seeds.
#
# -max_len=1048576 keeps the corpus files whole. -malloc_limit_mb=512 is the largest single
# allocation a valid input of that length may need: libjpeg's coefficient buffer of a
# progressive JPEG, which its memory cap (kMaxJpegLibraryBytes, 512 MiB) bounds; a
# progressive file of 4 million blocks fits in half a megabyte at one bit per block. The
# next largest is a full-size 100 MP picture at 4 bytes a pixel (381.5 MiB), which an
# interlaced 1-bit 10000x10000 PNG of about 12 KB needs. BMP, TGA and ICO allocate no more
# than their data can fill, far below either.
#
# The run forks (-fork=1) and goes on after a crash (-ignore_crashes=1), so that faults inside
# Debian's libraries that we cannot fix (fuzz/library-faults.txt) do not end it; afterwards each
# crash is replayed, and any crash not on that list fails the run. Out-of-memory and timeouts
# end it at once, as before.
fuzzer=$1 seeds=${2:-} seconds=${3:-30}
if [ ! -x "$fuzzer" ]; then
    echo "fuzz target not built ($fuzzer); build it with: cmake --preset fuzz &&" \
         "cmake --build --preset fuzz --target fuzz_thumbnail"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/new"
dirs=("$work/new" "$(dirname "$0")/../../fuzz/seeds")
[ -n "$seeds" ] && [ -d "$seeds" ] && dirs+=("$seeds")
# The process holds several hundred megabytes besides (ASan's quarantine and caches; up to
# 784 MB seen) and may then make one such allocation, hence the RSS limit of 2 GiB: at 1 GiB
# a valid input could end the run as out of memory. A finding exits with 1: libFuzzer's own
# 77 would read as "skipped". The test's run takes a fixed seed, so that a machine that passed it
# has tried the same inputs a slower one will; FUZZ_SEED=0 lets libFuzzer pick one (longer runs).
"$fuzzer" "${dirs[@]}" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -malloc_limit_mb=512 \
    -rss_limit_mb=2048 -error_exitcode=1 -timeout_exitcode=1 -timeout=20 -max_len=1048576 \
    -artifact_prefix="$work/" -print_final_stats=1 -fork=1 -ignore_crashes=1 \
    -ignore_ooms=0 -ignore_timeouts=0
status=$?
grep -v -e '^#' -e '^$' "$(dirname "$0")/../../fuzz/library-faults.txt" >"$work/known"
for crash in "$work"/crash-*; do
    [ -e "$crash" ] || continue
    report=$("$fuzzer" "$crash" -malloc_limit_mb=512 -rss_limit_mb=2048 2>&1)
    if fault=$(grep -F -o -f "$work/known" <<<"$report" | head -n1) && [ -n "$fault" ]; then
        echo "known library fault, passed over: $fault ($(basename "$crash"))"
    else
        echo "$report" | tail -n 40
        echo "crash outside the known library faults: $crash"
        status=1
    fi
done
# The folder goes on exit; a finding's input is kept where the output says.
if [ "$status" -ne 0 ]; then
    keep=$(mktemp -d "${TMPDIR:-/tmp}/tavrelo-fuzz-finding.XXXXXX")
    cp "$work"/*-* "$keep"/ 2>/dev/null
    echo "inputs of the finding: $keep"
fi
exit "$status"
