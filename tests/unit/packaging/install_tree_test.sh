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
         share/doc/velmora/copyright share/doc/velmora/deployment.md \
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
out=$(LANG=C bin/velmora --version --workspace "$stage/ws")
[[ "$out" =~ ^Velmora\ v[0-9]{8}$ ]] || fail "velmora --version printed '$out'"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate share/applications/velmora.desktop || fail "the desktop entry does not validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net share/metainfo/cn.velmora.station.metainfo.xml >/dev/null \
    || fail "the AppStream metadata does not validate"
fi
gzip -dc share/man/man1/velmora.1.gz | grep -q '^\.TH VELMORA 1' || fail "the man page has no title"
echo "install tree: ok"
