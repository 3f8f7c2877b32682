#!/usr/bin/env bash
# install_tree_test.sh BUILD_DIR PRIVATE_LIBDIR
set -euo pipefail
build=$1
libdir=$2
stage=$(mktemp -d /tmp/velmora-install-tree.XXXXXX)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" --component velmora >/dev/null
cmake --install "$build" --prefix "$stage/usr" --component sim >/dev/null
cd "$stage/usr"

for f in bin/velmora "$libdir/libnetsdk.so" share/velmora/language/language.lang \
         share/applications/velmora.desktop share/metainfo/cn.velmora.station.metainfo.xml \
         share/icons/hicolor/scalable/apps/velmora.svg share/man/man1/velmora.1.gz \
         share/doc/velmora/copyright share/doc/velmora/deployment.md share/bash-completion/completions/velmora \
         bin/camsim bin/factory-sim bin/velmora-lan share/velmora-sim/profiles/two-lens.profile; do
  [ -e "$f" ] || fail "$f is not installed"
done
for size in 16 24 32 48 64 128 256; do
  png=share/icons/hicolor/${size}x${size}/apps/velmora.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  [ "$(od -An -tu4 --endian=big -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')" = "$size $size" ] \
    || fail "$png is not ${size}x${size}"
done

# The installed program finds its own library through its RUNPATH, not the build tree's.
runpath=$(readelf -d bin/velmora | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = "\$ORIGIN/../$libdir" ] || fail "RUNPATH is '$runpath'"
# ldd's whole output first: with pipefail, grep -q leaving early would fail ldd with SIGPIPE.
libs=$(ldd bin/velmora)
grep -qF "libnetsdk.so => $stage/usr/bin/../$libdir/libnetsdk.so" <<<"$libs" \
  || { echo "$libs" >&2; fail "libnetsdk.so is not taken from the installation"; }
# One version: the program's, the man page's (and so the package's, both from the project).
out=$(LANG=C bin/velmora --version --workspace "$stage/ws")
man_version=$(gzip -dc share/man/man1/velmora.1.gz | sed -n 's/^\.TH VELMORA 1 "[^"]*" "velmora \([^"]*\)".*/\1/p')
[ -n "$man_version" ] && [ "$out" = "velmora $man_version" ] \
  || fail "velmora --version printed '$out', the man page says '$man_version'"
[ ! -e "$stage/ws" ] || fail "velmora --version created its workspace"

# A factory user without root and without a display (as root: nobody) prints a label of a
# station that has never run; the window says what to do instead of aborting.
user_home="$stage/user"
mkdir -p "$user_home/run"
chmod 700 "$user_home/run"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$stage"
  chown -R nobody:nogroup "$user_home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
run_as_user() {
  "${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u VELMORA_HOME HOME="$user_home" \
    XDG_RUNTIME_DIR="$user_home/run" XDG_DATA_HOME="$user_home/.local/share" XDG_CONFIG_HOME="$user_home/.config" \
    LANG=C "$@"
}
run_as_user bin/velmora label print Default --png "$user_home/label.png" >"$stage/user.out" 2>&1 \
  || { cat "$stage/user.out" >&2; fail "velmora label print as a user without a display"; }
[ -s "$user_home/label.png" ] || fail "velmora label print wrote no picture"
[ -f "$user_home/.local/share/velmora/Data/TestForm/TestConfig_printFrom.xml" ] \
  || fail "the label's layout is not in the user's workspace"
window_rc=0
run_as_user bin/velmora --exit-after 1 >"$stage/window.out" 2>&1 || window_rc=$?
[ "$window_rc" -eq 2 ] && grep -q "no display: use --headless or set DISPLAY" "$stage/window.out" \
  || { cat "$stage/window.out" >&2; fail "the window without a display exited $window_rc"; }

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate share/applications/velmora.desktop || fail "the desktop entry does not validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net share/metainfo/cn.velmora.station.metainfo.xml >/dev/null \
    || fail "the AppStream metadata does not validate"
fi
gzip -dc share/man/man1/velmora.1.gz | grep -q '^\.TH VELMORA 1' || fail "the man page has no title"
# The simulators' pages: synopsis, options and exit status, under their installed names.
for page in camsim camsim-snapshot factory-sim velmora-lan velmora-cups-sandbox; do
  text=$(gzip -dc "share/man/man1/$page.1.gz") || fail "no man page $page(1)"
  for section in SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS"; do
    grep -q "^\.SH $section\$" <<<"$text" || fail "$page(1) has no $section"
  done
  ! grep -q "scripts/" <<<"$text" || fail "$page(1) names a script of the source tree"
  grep -q "^\.B 2\$" <<<"$text" || fail "$page(1) does not say what exit status 2 is"
done
# The installed completion is the installed program's own.
diff <(bin/velmora completion bash) share/bash-completion/completions/velmora >/dev/null \
  || fail "the installed bash completion is not the program's"
echo "install tree: ok"
