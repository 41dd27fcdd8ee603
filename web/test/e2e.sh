#!/usr/bin/env bash
# Runs the end-to-end scripts of tests/scripts natively and in the browser build (the page in
# headless Chromium stands in for the binary) and compares their dumps, shots and scene files.
# These scripts test what only a native process has, so they have no browser counterpart:
# xvfb_* (X11 windows under Xvfb), quit_paths (POSIX signals and the sensor thread on a
# FIFO), scene_folder (the XDG default folder from the environment; the page always gives the
# IndexedDB folder as --dir), file_failures and write_targets (folder modes, symbolic links,
# FIFOs, device nodes and a full disk of this machine's file system, which the stand-in does not
# carry into the page: it copies file contents only), and clip_full_disk (a full tmpfs of this
# machine; the page writes into its memory).
# Usage: web/test/e2e.sh NATIVE_TILTSANDBOX [SCRIPT_NAME...]
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
NATIVE="$(realpath "$1")"; shift
OUT="${TILT_WEB_BUILD:-$ROOT/build-web}/e2e"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$ROOT"/tests/scripts/*.sh; do
    n="$(basename "$f" .sh)"
    case "$n" in xvfb_*|quit_paths|scene_folder|file_failures|clip_full_disk|write_targets) ;; *) names+=("$n") ;; esac
  done
fi
status=0
one() {  # name: both runs, then the comparison; output kept in $OUT/$name.log
  local n=$1 rc=0
  {
    SCRATCH="$OUT/native/$n" TILTSANDBOX="$NATIVE" SOURCE_DIR="$ROOT" bash "$ROOT/tests/scripts/$n.sh" || { echo "native run failed"; rc=1; }
    SCRATCH="$OUT/web/$n" TILTSANDBOX="$ROOT/web/test/tiltsandbox-web.js" SOURCE_DIR="$ROOT" bash "$ROOT/tests/scripts/$n.sh" \
      || { echo "browser run failed"; rc=1; }
    python3 "$ROOT/web/test/compare_runs.py" "$OUT/native/$n" "$OUT/web/$n" || rc=1
  } >"$OUT/$n.log" 2>&1
  return $rc
}
rm -rf "$OUT" && mkdir -p "$OUT"
# The example scenes come from the native build, for both runs.
EXAMPLES_DIR="$(dirname "$NATIVE")/examples"
export -f one; export OUT NATIVE ROOT EXAMPLES_DIR
printf '%s\n' "${names[@]}" | xargs -P "${WEB_E2E_JOBS:-4}" -I{} bash -c 'if one {}; then echo "ok   {}"; else echo "FAIL {}"; cat "$OUT/{}.log"; exit 1; fi' || status=1
exit $status
