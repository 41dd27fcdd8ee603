#!/usr/bin/env bash
# The installed tree and the Debian package, checked as a distribution would check them:
#   - the committed art (menu GIFs, application icons) is what tools/gen_art.cpp draws;
#   - a Release build with Debian's hardening flags installs into a DESTDIR: every file in place
#     (the example scenes and their scripts too),
#     the desktop entry passes desktop-file-validate, the AppStream metadata passes
#     appstreamcli validate (alone and with the tree), the installed manual page renders without
#     a warning (tests/scripts/manual_page.sh checks its content against --help);
#   - cpack builds the .deb, its dependencies come from dpkg-shlibdeps, lintian reports no error
#     or warning;
#   - the package's contents unpacked with dpkg -x run the demo script headless and draw the
#     picture of the metadata's screenshot, and the desktop entry's command opens a window (under
#     Xvfb) whose class is the entry's StartupWMClass, and that first start puts the package's
#     example scenes into the new scene folder.
#
#   tests/package/install_package.sh [BUILD_DIR]     (default: build-test-package)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build-test-package}"
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"
JOBS="${JOBS:-$(nproc)}"
WORK="$BUILD/check"
rm -rf "$WORK"
mkdir -p "$WORK"

fail() {
    echo "install_package: FAIL: $*" >&2
    exit 1
}
step() { echo "-- $*"; }

step "the committed art is what the generator draws"
g++ -std=c++17 -O2 -I"$ROOT/tools" "$ROOT/tools/gen_art.cpp" -lgif -lpng -o "$WORK/gen_art"
mkdir -p "$WORK/art/gif" "$WORK/art/icons"
"$WORK/gen_art" "$ROOT/assets/fonts" "$WORK/art/gif" "$WORK/art/icons"
for f in "$ROOT"/assets/gif/*.gif "$ROOT"/assets/icons/*.png; do
    kind=$(basename "$(dirname "$f")")
    cmp -s "$f" "$WORK/art/$kind/$(basename "$f")" || fail "$f differs from what tools/make_art draws"
done
[ "$(ls "$WORK/art/gif" | wc -l)" = "$(ls "$ROOT/assets/gif" | wc -l)" ] || fail "assets/gif is not the generator's set"
[ "$(ls "$WORK/art/icons" | wc -l)" = "$(ls "$ROOT/assets/icons" | wc -l)" ] || fail "assets/icons is not the generator's set"

step "release build with Debian's build flags"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_BINDIR=games -DTILT_BUILD_TESTS=OFF -DTILT_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" >/dev/null

step "cmake --install into a DESTDIR"
STAGE="$WORK/stage"
DESTDIR="$STAGE" cmake --install "$BUILD" >/dev/null
share="$STAGE/usr/share"
for f in usr/games/tiltsandbox usr/share/applications/tiltsandbox.desktop \
    usr/share/metainfo/org.example.tiltsandbox.metainfo.xml usr/share/man/man6/tiltsandbox.6.gz \
    usr/share/doc/tiltsandbox/copyright usr/share/doc/tiltsandbox/changelog.gz \
    usr/share/doc/tiltsandbox/examples/demo.txt usr/share/doc/tiltsandbox/examples/cradle.txt \
    usr/share/tiltsandbox/examples/01-cradle.wld usr/share/tiltsandbox/examples/08-marble.wld; do
    [ -f "$STAGE/$f" ] || fail "not installed: /$f"
done
[ -x "$STAGE/usr/games/tiltsandbox" ] || fail "the program is not executable"
for n in 48 64 128 256; do
    icon="$share/icons/hicolor/${n}x$n/apps/tiltsandbox.png"
    file -b "$icon" | grep -q "^PNG image data, $n x $n, 8-bit/color RGBA" || fail "$icon: $(file -b "$icon")"
done

step "desktop entry"
desktop-file-validate "$share/applications/tiltsandbox.desktop" || fail "desktop-file-validate"
exec_path=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$share/applications/tiltsandbox.desktop")
[ "$exec_path" = /usr/games/tiltsandbox ] || fail "the desktop entry runs '$exec_path'"
grep -qx "Icon=tiltsandbox" "$share/applications/tiltsandbox.desktop" || fail "the desktop entry names another icon"

step "AppStream metadata"
out=$(appstreamcli validate --no-net "$share/metainfo/org.example.tiltsandbox.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
out=$(appstreamcli validate-tree --no-net "$STAGE" 2>&1) || fail "appstreamcli validate-tree: $out"

step "manual page"
man_out="$WORK/man.txt"
for locale in C C.UTF-8; do
    LC_ALL=$locale MANWIDTH=80 man --warnings -l "$share/man/man6/tiltsandbox.6.gz" >"$man_out" 2>"$WORK/man.err" ||
        fail "man exited with an error ($locale): $(cat "$WORK/man.err")"
    [ ! -s "$WORK/man.err" ] || fail "man --warnings ($locale): $(cat "$WORK/man.err")"
done
grep -q "^NAME" "$man_out" && grep -q "^OPTIONS" "$man_out" && grep -q "^KEYS" "$man_out" || fail "sections missing"

step "cpack builds the .deb"
(cd "$BUILD" && cpack -G DEB >"$WORK/cpack.log" 2>&1) || fail "cpack: $(cat "$WORK/cpack.log")"
deb="$BUILD/tiltsandbox_1.0.0_amd64.deb"
[ -f "$deb" ] || fail "no $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsdl2-2.0-0 libgif7 libpng16-16; do
    [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done
# Box2D is linked in statically (built from its source package with our patches).
[[ "$depends" != *libbox2d* ]] || fail "Depends names libbox2d: $depends"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "not in section games"

step "lintian"
lintian --fail-on error,warning "$deb" 2> >(grep -v "running with root privileges" >&2) || fail "lintian"

step "the unpacked package runs a headless script"
UNPACK="$WORK/unpacked"
dpkg -x "$deb" "$UNPACK"
run="$WORK/run"
mkdir -p "$run/home"
version=$("$UNPACK/usr/games/tiltsandbox" --version)
[ "$version" = "tiltsandbox $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
(cd "$run" && HOME="$run/home" XDG_DATA_HOME="$run/home/data" \
    "$UNPACK/usr/games/tiltsandbox" --headless --script "$UNPACK/usr/share/doc/tiltsandbox/examples/demo.txt") ||
    fail "the demo script failed"
for n in 1-built 2-running 3-later; do
    file -b "$run/demo-$n.png" | grep -q "^PNG image data, 240 x 320" || fail "demo-$n.png missing or wrong"
done
# The screenshot the metadata shows is this run's second picture at the window's default scale 3.
convert "$run/demo-2-running.png" -filter point -scale 300% "$WORK/screenshot.png"
diff=$(compare -metric AE "$WORK/screenshot.png" "$ROOT/data/screenshot.png" null: 2>&1) || true
[ "$diff" = 0 ] || fail "data/screenshot.png is not what the demo draws ($diff pixels differ);" \
    "if the demo changed on purpose, copy $WORK/screenshot.png over it"

step "the desktop entry's command opens a window of its StartupWMClass"
desktop="$UNPACK/usr/share/applications/tiltsandbox.desktop"
cmd=$(sed -n 's/^Exec=//p' "$desktop")
wmclass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
mkdir -p "$run/xdg" && chmod 700 "$run/xdg"
# -noreset: the server would reset as its last client leaves (each xdotool search below), and the
# program connecting during a reset finds no display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$run/display" >"$run/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1200); do [ -s "$run/display" ] && break; sleep 0.05; done
[ -s "$run/display" ] || fail "Xvfb gave no display number within a minute: $(cat "$run/xvfb.log")"
display=":$(head -1 "$run/display")"
(unset WAYLAND_DISPLAY; cd "$run" && DISPLAY="$display" HOME="$run/home" \
    XDG_DATA_HOME="$run/home/data" XDG_RUNTIME_DIR="$run/xdg" exec "$UNPACK$cmd" >"$run/window.log" 2>&1) &
app=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
win=""
for _ in $(seq 1200); do
    win=$(DISPLAY="$display" xdotool search --classname "^$wmclass\$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.05
done
[ -n "$win" ] || fail "no window of class '$wmclass': $(cat "$run/window.log")"
# WM_CLASS is "instance", "class"; docks match StartupWMClass against the class, case and all.
class=$(DISPLAY="$display" xprop -id "$win" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
kill -TERM "$app"
[ "$class" = "$wmclass" ] || fail "the window's class is '$class', the desktop entry says '$wmclass'"
for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
kill -0 "$app" 2>/dev/null && { kill -KILL "$app"; fail "the windowed run did not end within 10 s of SIGTERM"; }
code=0
wait "$app" || code=$?
[ "$code" = 0 ] || fail "the windowed run ended with exit code $code: $(cat "$run/window.log")"
# It was the first start (the demo's headless run made no scene folder): the package's example
# scenes are the new folder's first scenes.
i=0
for wld in "$UNPACK"/usr/share/tiltsandbox/examples/*.wld; do
    cmp -s "$wld" "$(printf '%s/Scene%03d.wld' "$run/home/data/tiltsandbox" $i)" ||
        fail "the first start did not put in $(basename "$wld") as Scene$(printf %03d $i).wld: $(ls "$run/home/data/tiltsandbox")"
    i=$((i + 1))
done
[ "$i" -ge 8 ] || fail "the package holds $i example scenes"

echo "install_package: all checks passed"
