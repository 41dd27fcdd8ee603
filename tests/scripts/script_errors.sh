#!/usr/bin/env bash
# A bad script is refused whole before anything runs: one line naming the line, exit code 2.
set -uo pipefail
. "$(dirname "$0")/preamble.bash"
status=0

# expect_refused NAME LINE: runs $S/NAME.txt; LINE is the line number the message must name.
expect_refused() {
    local name=$1 line=$2 rc
    rm -f "$S/early.json"
    "$TILTSANDBOX" --headless --script "$S/$name.txt" --dir "$S" >"$S/$name.out" 2>"$S/$name.err"
    rc=$?
    local lines
    lines=$(wc -l <"$S/$name.err")
    if [ "$rc" -ne 2 ]; then echo "$name: exit code $rc, expected 2"; status=1; fi
    if [ "$lines" -ne 1 ]; then echo "$name: $lines lines on stderr, expected 1"; cat "$S/$name.err"; status=1; fi
    if [ -n "$line" ] && ! grep -Eq "(^|[^0-9])$line([^0-9]|$)" "$S/$name.err"; then
        echo "$name: message does not name line $line: $(cat "$S/$name.err")"; status=1
    fi
    if [ -e "$S/early.json" ]; then echo "$name: a command ran before the script was refused"; status=1; fi
}

printf 'dump %s/early.json\nframes 2\njump 3 4\n' "$S" >"$S/unknown.txt"
expect_refused unknown 3
printf 'dump %s/early.json\nframes two\n' "$S" >"$S/badframes.txt"
expect_refused badframes 2
printf '# a comment\ndump %s/early.json\n\ndown 10 1x\n' "$S" >"$S/badcoord.txt"
expect_refused badcoord 4
printf 'dump %s/early.json\nframes 1\nshot\n' "$S" >"$S/nofile.txt"
expect_refused nofile 3

# A script file that does not exist: refused the same way (there is no line to name).
rm -f "$S/early.json"
"$TILTSANDBOX" --headless --script "$S/missing.txt" --dir "$S" >/dev/null 2>"$S/missing.err"
rc=$?
if [ "$rc" -ne 2 ] || [ "$(wc -l <"$S/missing.err")" -ne 1 ]; then
    echo "missing script: exit $rc, stderr: $(cat "$S/missing.err")"; status=1
fi

# Endless or huge inputs stop at the size or line bound with one line and exit code 2, at once:
# an endless NUL stream, endless valid lines (64 MiB), one endless line.
endless() {
    case $1 in
        zero) "$TILTSANDBOX" --headless --script /dev/zero --dir "$S" ;;
        lines) "$TILTSANDBOX" --headless --script <(yes 'frames 0') --dir "$S" ;;
        longline) "$TILTSANDBOX" --headless --script <(printf 'frames 1\n'; yes x | tr -d '\n') --dir "$S" ;;
    esac
}
for kind in zero lines longline; do
    timeout 60 bash -c "$(declare -f endless); TILTSANDBOX='$TILTSANDBOX' S='$S' endless $kind" \
        >/dev/null 2>"$S/endless-$kind.err"
    rc=$?
    if [ "$rc" -ne 2 ] || [ "$(wc -l <"$S/endless-$kind.err")" -ne 1 ]; then
        echo "endless script ($kind): exit $rc, stderr: $(head -c 300 "$S/endless-$kind.err")"; status=1
    fi
done
grep -q 'not a text file' "$S/endless-zero.err" || { echo "zero: $(cat "$S/endless-zero.err")"; status=1; }
grep -q 'longer than 64 MiB' "$S/endless-lines.err" || { echo "lines: $(cat "$S/endless-lines.err")"; status=1; }
grep -q 'line 2: longer than 8192 bytes' "$S/endless-longline.err" || { echo "longline: $(cat "$S/endless-longline.err")"; status=1; }

# The same commands written correctly run and dump.
printf 'frames 2\ndown 10 10\nup\nshot %s/ok.png\ndump %s/ok.json\n' "$S" "$S" >"$S/good.txt"
if ! "$TILTSANDBOX" --headless --script "$S/good.txt" --dir "$S" 2>"$S/good.err" || [ ! -s "$S/ok.json" ]; then
    echo "a correct script failed: $(cat "$S/good.err")"; status=1
fi
exit $status
