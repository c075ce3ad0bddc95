#!/bin/sh
# Builds and runs the whole test suite, one lane after another. A lane is a
# script in scripts/lanes/ that builds into a folder of its own and runs the
# tests there. KYMLOR_LANES picks lanes for a quicker local run, as a list
# separated by spaces or commas (KYMLOR_LANES=plain sh scripts/test.sh);
# by default every lane runs, in the order below.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
all="plain sanitize thread fuzz windows"
lanes=$(echo "${KYMLOR_LANES:-$all}" | tr ',' ' ')

failed=""
ran=""
# Each lane's output is kept, so that the end of the run can repeat what
# failed: CI shows only the last part of a long run's output.
logs="$root/build-logs"
mkdir -p "$logs"
for lane in $lanes; do
    script="$root/scripts/lanes/$lane.sh"
    if [ ! -f "$script" ]; then
        # A lane of the default list that this checkout does not have yet.
        [ -z "${KYMLOR_LANES:-}" ] && continue
        echo "test.sh: no lane named '$lane' (scripts/lanes/)" >&2
        exit 2
    fi
    echo "=== lane $lane"
    ran="$ran $lane"
    start=$(date +%s)
    log="$logs/$lane.log"
    { status=0; sh "$script" || status=$?; echo "$status" >"$log.status"; } 2>&1 | tee "$log"
    if [ "$(cat "$log.status")" != 0 ]; then
        failed="$failed $lane"
    fi
    echo "=== lane $lane: $(($(date +%s) - start)) s"
done
if [ -n "$failed" ]; then
    for lane in $failed; do
        echo "=== what failed in lane $lane (the whole output: build-logs/$lane.log)"
        grep -E -A3 'tests FAILED:|\*\*\*(Failed|Exception|Timeout)|\[  FAILED  \]|Failure$|WARNING: (ThreadSanitizer|AddressSanitizer)|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:|SUMMARY:|error:|FAILED:|Error [0-9]' \
            "$logs/$lane.log" | tail -n 80 || true
        tail -n 15 "$logs/$lane.log"
    done
    echo "test.sh: failed lanes:$failed" >&2
    exit 1
fi
echo "test.sh: all lanes passed:$ran"
