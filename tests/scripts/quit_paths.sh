#!/usr/bin/env bash
# Every way of asking the program to end ends it as the quit button does, exit code 0, within a
# second: SIGINT, SIGTERM, SIGHUP, SIGQUIT and the script's quit. SIGPIPE is ignored.
set -uo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH/scenes"
S=$SCRATCH
status=0
fail() { echo "$*"; status=1; }

# Starts the program on a script that runs for hours and waits until its first frame ran.
start() {
    rm -f "$S/started.json"
    printf 'frames 1\ndump %s/started.json\nframes 100000000\n' "$S" >"$S/long.txt"
    "$TILTSANDBOX" --headless --script "$S/long.txt" --dir "$S/scenes" >"$S/out.txt" 2>"$S/err.txt" &
    pid=$!
    for _ in $(seq 200); do [ -s "$S/started.json" ] && return 0; sleep 0.05; done
    fail "the program did not start: $(cat "$S/err.txt")"
    return 1
}

# Waits up to a second for the program to end: rc is its exit code then, else "running" (and
# the program is killed).
ended_within_a_second() {
    local start_ns
    start_ns=$(date +%s%N)
    while [ $(( $(date +%s%N) - start_ns )) -lt 1000000000 ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            rc=$?
            return
        fi
        sleep 0.02
    done
    rc=running
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

for sig in INT TERM HUP QUIT; do
    start || continue
    kill -s "$sig" "$pid"
    ended_within_a_second
    [ "$rc" = 0 ] || fail "SIG$sig: expected the quit path (exit 0 within 1 s), got: $rc $(cat "$S/err.txt")"
done

# SIGPIPE leaves the program running; SIGTERM then ends it.
if start; then
    kill -s PIPE "$pid"
    sleep 0.3
    kill -0 "$pid" 2>/dev/null || fail "SIGPIPE ended the program"
    kill -s TERM "$pid" 2>/dev/null
    ended_within_a_second
    [ "$rc" = 0 ] || fail "SIGTERM after SIGPIPE: $rc"
fi
exit $status
