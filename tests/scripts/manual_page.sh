#!/usr/bin/env bash
# The manual page renders without a warning and documents every option and every key that
# --help lists, so a new option or shortcut cannot land undocumented. Skipped where man is missing.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}" "${SOURCE_DIR:?}"
if ! command -v man >/dev/null 2>&1; then
    echo "SKIP: man is not installed"
    exit 0
fi
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH"
S=$SCRATCH
page="$SOURCE_DIR/data/tiltsandbox.6.in"
fail() { echo "FAIL: $*"; exit 1; }

for locale in C C.UTF-8; do
    LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" >"$S/man.txt" 2>"$S/man.err" ||
        fail "man exited with an error ($locale): $(cat "$S/man.err")"
    [ ! -s "$S/man.err" ] || fail "man --warnings ($locale): $(cat "$S/man.err")"
done
for section in NAME SYNOPSIS OPTIONS KEYS SCRIPTS FILES "EXIT STATUS"; do
    grep -qx "$section" "$S/man.txt" || fail "no $section section"
done

"$TILTSANDBOX" --help >"$S/help.txt"
opts=$(grep -o -- '--[a-z][a-z-]*' "$S/help.txt" | sort -u)
[ -n "$opts" ] || fail "no options found in --help"
for opt in $opts; do  # the rendered page has plain hyphens
    grep -q -- "$opt" "$S/man.txt" || fail "the manual page does not mention $opt"
done
sed -n '/^KEYS/,/^[A-Z]/p' "$S/man.txt" >"$S/man-keys.txt"
python3 - "$S/help.txt" >"$S/help-keys.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
if "\nKeys" not in text:
    sys.exit("--help lists no keys")
for line in text.split("\nKeys", 1)[1].split("\n")[1:]:
    m = re.match(r"  (\S.*?)\s{2,}", line)  # a key line's first column: "Ctrl+S, Ctrl+O", "1 2 3 4"
    if m:
        for key in re.split(r",\s*|\s+(?=\d)", m.group(1)):
            print(key)
PY
[ -s "$S/help-keys.txt" ] || fail "no keys found in --help"
while read -r key; do
    grep -qiF -- "$key" "$S/man-keys.txt" || fail "the manual page's KEYS do not mention $key"
done <"$S/help-keys.txt"
echo "manual page: $(wc -w <<<"$opts") options and $(wc -l <"$S/help-keys.txt") keys documented"
