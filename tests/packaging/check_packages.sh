#!/usr/bin/env bash
# Builds the Debian packages and the Linux tarball from an already-built tree
# into a temporary folder, unpacks them and checks what a user would get: the unpacked
# programs run and find their files in the unpacked tree (never in the source
# or build tree), and desktop-file-validate, appstreamcli and lintian find no
# error.
# usage: check_packages.sh BUILD_DIR SOURCE_DIR VERSION TARBALL_NAME
set -euo pipefail
build=$1 source=$2 version=$3 tarball=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$tmp"
if ! cpack --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$tmp/out" >cpack.log 2>&1; then
  cat cpack.log >&2
  fail "cpack"
fi
arch=$(dpkg --print-architecture)
desktop_deb=$tmp/out/vantorq_${version}_${arch}.deb
[ -f "$desktop_deb" ] || fail "no $(basename "$desktop_deb") in: $(ls out)"
debs=("$tmp"/out/*.deb)
echo "packages: ${debs[*]##*/}"

# Control data: the version, and dependencies worked out by dpkg-shlibdeps.
[ "$(dpkg-deb -f "$desktop_deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$desktop_deb" Depends)
for lib in libc6 libqt6widgets6 libsqlite3-0 libcurl4; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root=$tmp/root
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
export HOME=$tmp/home QT_QPA_PLATFORM=offscreen VANTORQ_NO_UPDATE_CHECK=1
mkdir -p "$HOME"
bin=$root/usr/bin

[ "$("$bin/vantorq-cli" --version)" = "$version" ] || fail "vantorq-cli --version"
[ "$("$bin/vantorq" --version)" = "vantorq $version" ] || fail "vantorq --version"
"$bin/vantorq" --help | grep -q "^Usage: vantorq" || fail "vantorq --help"
sessions=$("$bin/vantorq-cli" --db "$tmp/plan.db" plan | grep -c '"day_index":')
[ "$sessions" = 159 ] || fail "vantorq-cli plan gave $sessions sessions"
[ -f "$tmp/out/vantorq-server_${version}_${arch}.deb" ] || fail "no vantorq-server package in: $(ls out)"
[ -x "$bin/vantorq-server" ] || fail "the server package holds no vantorq-server"
"$bin/vantorq-server" --help >/dev/null || fail "vantorq-server --help"
"$bin/vantorq-server" --version | grep -qF "$version" || fail "vantorq-server --version"
[ -f "$root/usr/lib/systemd/system/vantorq-server.service" ] || fail "no systemd unit for vantorq-server"

# The installed programs read their images from share/vantorq/assets: the
# workbook exported by the unpacked CLI carries the logo.
"$bin/vantorq-cli" --db "$tmp/plan.db" export "$tmp/year.xlsx" >/dev/null || fail "vantorq-cli export"
grep -qa "xl/media/image1.png" "$tmp/year.xlsx" || fail "exported workbook has no logo"
for f in "$bin/vantorq" "$bin/vantorq-cli"; do
  ! grep -qaF "$source" "$f" || fail "$(basename "$f") refers to the source tree $source"
done

# The desktop files in their usual places.
share=$root/usr/share
for size in 16 22 24 32 48 64 128 256 512; do
  [ -f "$share/icons/hicolor/${size}x${size}/apps/vantorq.png" ] || fail "no ${size}px icon"
done
for page in vantorq vantorq-cli; do
  zcat "$share/man/man1/$page.1.gz" | grep -q '^\.TH' || fail "no manual page for $page"
done
[ -f "$share/vantorq/assets/logo_96.png" ] || fail "no banner logo"
desktop-file-validate "$share/applications/vantorq.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/app.vantorq.vantorq.metainfo.xml" || fail "appstreamcli validate"

# lintian: errors fail the test; warnings are listed.
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" || fail "lintian reports errors"
# The tarball, the file the update check offers on Linux: the same tree, and it
# works wherever it is unpacked.
[ -f "$tmp/out/$tarball" ] || fail "no $tarball in: $(ls out)"
mkdir "$tmp/tgz"
tar -xzf "$tmp/out/$tarball" -C "$tmp/tgz"
tree=$tmp/tgz/${tarball%.tar.gz}
[ "$("$tree/bin/vantorq-cli" --version)" = "$version" ] || fail "vantorq-cli --version from the tarball"
"$tree/bin/vantorq-cli" --db "$tmp/plan.db" export "$tmp/year2.xlsx" >/dev/null || fail "export from the tarball"
grep -qa "xl/media/image1.png" "$tmp/year2.xlsx" || fail "workbook exported from the tarball has no logo"
echo "packages OK"
