#!/usr/bin/env bash
# Every way of asking the program to end ends it as the quit button does, exit code 0, within a
# second: SIGINT, SIGTERM, SIGHUP, SIGQUIT and the script's end. SIGPIPE is ignored. The same
# again with the sensor thread running (the headless test switch) on a fake IIO tree whose y axis
# stalls: a FIFO with a writer that never writes.
set -uo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH/scenes"
S=$SCRATCH
status=0
fail() { echo "$*"; status=1; }

# Starts the program on a script that runs for hours and waits until its first frame ran. With
# "sensor", the script also dumps every 20 frames, and start waits until a dump shows the sensor
# thread's reading: the thread reads at once, but an ordinary thread (without real-time priority, as
# for a normal user) may first run many frames later on a loaded machine.
start() {
    rm -f "$S/started.json" "$S/tilt.json"
    {
        printf 'frames 1\ndump %s/started.json\n' "$S"
        if [ "${1:-}" = sensor ]; then
            for _ in $(seq 5000); do printf 'frames 20\ndump %s/tilt.json\n' "$S"; done
        fi
        printf 'frames 100000000\n'
    } >"$S/long.txt"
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
# The sensor thread on a fake tree: x reads -0.5 g, so the reading's x is 300 while it runs.
mkdir -p "$S/iio/iio:device0"
printf -- '-4.903325\n' >"$S/iio/iio:device0/in_accel_x_raw"
printf '1\n' >"$S/iio/iio:device0/in_accel_scale"
mkfifo "$S/stalled"
exec 9<>"$S/stalled"  # the writer that never writes
export TILT_HEADLESS_SENSOR=1 TILT_IIO_ROOT="$S/iio"
for sig in TERM HUP; do
    rm -f "$S/iio/iio:device0/in_accel_y_raw"
    printf '9.80665\n' >"$S/iio/iio:device0/in_accel_y_raw"
    start sensor || continue
    read=0  # the dumps are rewritten all the time: one look that saw the reading counts
    for _ in $(seq 250); do grep -qs '"tilt": \[300, 600\]' "$S/tilt.json" && read=1 && break; sleep 0.02; done
    [ "$read" = 1 ] || fail "sensor mode: the sensor thread did not read within 5 s"
    mv "$S/stalled" "$S/iio/iio:device0/in_accel_y_raw"
    sleep 0.2  # the thread reads the stalled axis a few times
    kill -s "$sig" "$pid"
    ended_within_a_second
    [ "$rc" = 0 ] || fail "sensor mode, SIG$sig: expected exit 0 within 1 s, got: $rc $(cat "$S/err.txt")"
    mv "$S/iio/iio:device0/in_accel_y_raw" "$S/stalled"
done
# The script's end with the axis stalled from the first loop turn on (the open saw one number).
rm -f "$S/iio/iio:device0/in_accel_y_raw"
mv "$S/stalled" "$S/iio/iio:device0/in_accel_y_raw"
printf '9.80665\n' >&9
printf 'frames 100\n' >"$S/short.txt"
t0=$(date +%s%N)
timeout 10 "$TILTSANDBOX" --headless --script "$S/short.txt" --dir "$S/scenes" 2>"$S/err.txt"
rc=$?
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
[ "$rc" = 0 ] && [ "$ms" -lt 3000 ] || fail "sensor mode, script end: exit $rc after $ms ms $(cat "$S/err.txt")"
exec 9>&-
exit $status
