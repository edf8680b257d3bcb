#!/usr/bin/env bash
# Checks the Debian package as a user's machine would meet it:
#   check_package.sh PACKAGE.deb DEMO_FOLDER IMAGE_READER
# its dependencies resolve, its unpacked programs run on the demo files,
# and its desktop entry, AppStream metadata, file types, thumbnailer,
# icons, manual pages and completion pass the desktop's own tools, a plain
# Qt program (IMAGE_READER, pelmora-read-images) reads every texture of the
# demo dictionary through the unpacked image plugin, and the contact sheet
# is drawn without a display, all in a scratch folder.
set -euo pipefail
deb="$(realpath "$1")"
demo="$(realpath "$2")"
image_reader="$(realpath "$3")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

echo "-- dependencies: apt-get install --simulate $deb"
apt-get install --simulate "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "dependencies do not resolve"; }
dpkg-deb -f "$deb" Depends

echo "-- unpacked programs"
dpkg-deb -x "$deb" "$scratch/root"
usr="$scratch/root/usr"
"$usr/bin/pelmora-cli" --version || fail "pelmora-cli --version"
QT_QPA_PLATFORM=offscreen "$usr/bin/pelmora" --version 2>/dev/null || fail "pelmora --version"
"$usr/bin/pelmora-cli" list "$demo/demo.txd" >"$scratch/list.txt" || fail "pelmora-cli list"
cat "$scratch/list.txt"
[ "$(wc -l <"$scratch/list.txt")" -gt 0 ] || fail "pelmora-cli list printed nothing"

echo "-- desktop entry"
desktop-file-validate "$usr/share/applications/pelmora.desktop" || fail "desktop-file-validate"

echo "-- AppStream metadata"
metainfo="$(echo "$usr"/share/metainfo/*.metainfo.xml)"
[ -f "$metainfo" ] || fail "no metainfo file"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
launchable="$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")"
[ -f "$usr/share/applications/$launchable" ] || fail "the metainfo launches $launchable, which the package lacks"
release="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)"
[ "$release" = "$(dpkg-deb -f "$deb" Version)" ] || fail "the newest release in the metainfo is $release, not the package's version"
for type in $(sed -n 's/^MimeType=//p' "$usr/share/applications/pelmora.desktop" | tr ';' ' '); do
  [ "$type" = application/x-raw-disk-image ] && continue # the system's type, opened but not ours to declare
  grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo does not provide $type, which the desktop entry opens"
done

echo "-- file types, with the unpacked folder as the user's data folder"
update-mime-database "$usr/share/mime" 2>/dev/null
update-desktop-database "$usr/share/applications"
export XDG_DATA_HOME="$usr/share" XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME="$scratch/config"
export XDG_CURRENT_DESKTOP=GNOME GIO_USE_VFS=local
mkdir -p "$scratch/files" "$XDG_CONFIG_HOME"
cp "$demo/demo.txd" "$scratch/files/by-name.txd"
cp "$demo/demo.txd" "$scratch/files/by-content"
cp "$demo/demo.img" "$scratch/files/archive.img"
printf 'VER2\001\000\000\000' >"$scratch/files/version2.img"
expect_type() {
  local got
  got="$(xdg-mime query filetype "$scratch/files/$1")"
  echo "$1: $got"
  [ "$got" = "$2" ] || fail "$1 is $got, not $2"
}
expect_type by-name.txd application/x-texture-dictionary
expect_type by-content application/x-texture-dictionary
# A version 1 archive has no header: *.img stays the system's disk image
# type. A version 2 archive is told by its first bytes.
expect_type archive.img application/x-raw-disk-image
expect_type version2.img application/x-texture-archive
for type in application/x-texture-dictionary application/x-texture-archive application/x-raw-disk-image; do
  handler="$(xdg-mime query default "$type")"
  echo "$type opens with: $handler"
  [ "$handler" = pelmora.desktop ] || fail "$type does not open with pelmora.desktop"
done

echo "-- thumbnailer, run as its entry says on the demo files, without a display"
entry="$usr/share/thumbnailers/pelmora.thumbnailer"
cat "$entry"
grep -qx '\[Thumbnailer Entry\]' "$entry" || fail "the thumbnailer entry has no [Thumbnailer Entry] group"
tryexec="$(sed -n 's/^TryExec=//p' "$entry")"
[ -x "$usr/bin/$tryexec" ] || fail "TryExec=$tryexec is not an unpacked program"
for type in application/x-texture-dictionary application/x-texture-archive; do
  grep -q "^MimeType=.*$type;" "$entry" || fail "the thumbnailer misses $type"
done
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
for input in demo.txd demo.img; do
  for size in 128 256; do
    command="${exec_line//%s/$size}"
    command="${command//%i/$demo/$input}"
    command="${command//%o/$scratch/thumbnail.png}"
    rm -f "$scratch/thumbnail.png"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$usr/bin:$PATH" $command || fail "thumbnailer: $command"
    read -r width height < <(identify -format '%w %h\n' "$scratch/thumbnail.png")
    echo "$input at $size: ${width}x$height"
    [ "$width" -le "$size" ] && [ "$height" -le "$size" ] || fail "the thumbnail of $input is larger than $size"
  done
done

echo "-- image plugin, where Qt looks for it, read by a plain Qt program"
plugins="$(qmake6 -query QT_INSTALL_PLUGINS)"
plugin="$scratch/root$plugins/imageformats/libpelmora_txd.so"
[ -f "$plugin" ] || fail "no image plugin at $plugins/imageformats"
QT_PLUGIN_PATH="$scratch/root$plugins" "$image_reader" "$demo/demo.txd" >"$scratch/images.txt" ||
  { cat "$scratch/images.txt"; fail "the image plugin does not read every texture of demo.txd"; }
cat "$scratch/images.txt"
# One image per texture, each of the size pelmora-cli lists.
[ "$(tail -n +2 "$scratch/images.txt")" = "$(cut -f1,4 "$scratch/list.txt")" ] ||
  fail "the images do not match the textures pelmora-cli lists"
# Told by its first bytes, as a file without the extension.
QT_PLUGIN_PATH="$scratch/root$plugins" "$image_reader" "$scratch/files/by-content" >"$scratch/images.txt" ||
  { cat "$scratch/images.txt"; fail "the image plugin does not tell a dictionary by its content"; }

echo "-- contact sheet of the demo archive, without a display"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/pelmora-cli" sheet "$demo/demo.img" \
  --out "$scratch/sheet.png" --size 64 || fail "pelmora-cli sheet"
identify -format '%wx%h\n' "$scratch/sheet.png" || fail "the contact sheet is no picture"

echo "-- icons"
for png in "$usr"/share/icons/hicolor/*/apps/pelmora.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  [ "$(identify -format '%wx%h' "$png")" = "$size" ] || fail "$png is not $size"
done
ls "$usr"/share/icons/hicolor

echo "-- manual pages"
for page in "$usr"/share/man/man1/*.1.gz; do
  MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err" >/dev/null
  [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err"; fail "$page has warnings"; }
done
MANWIDTH=80 man -l "$usr/share/man/man1/pelmora-cli.1.gz" >"$scratch/man.txt"
grep -q '^EXIT STATUS' "$scratch/man.txt" || fail "no EXIT STATUS"
# The page is made from the tables --help prints: it has every command
# (`help COMMAND`, the usage line of one command's help, is none).
for command in $("$usr/bin/pelmora-cli" --help | sed -n 's/^  pelmora-cli \([a-z][a-z]*\) .*/\1/p' | grep -vx help); do
  grep -q "^   $command\$" "$scratch/man.txt" || fail "the manual page has no section for $command"
done

echo "-- bash completion of the unpacked pelmora-cli"
complete_line() {
  PATH="$usr/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _pelmora_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$usr/share/bash-completion/completions/pelmora-cli" "$@"
}
commands="$(complete_line pelmora-cli "")"
echo "commands: $commands"
for command in list info export replace; do
  [[ " $commands" == *" $command "* ]] || fail "completion misses the command $command"
done
options="$(complete_line pelmora-cli export x.txd --)"
echo "export options: $options"
[[ "$options" == *"--as "* && "$options" == *"--out "* ]] || fail "completion misses export's options"
kinds="$(complete_line pelmora-cli export x.txd --as "")"
[[ "$kinds" == *"tga-rotated "* ]] || fail "completion misses the export kinds"
formats="$(complete_line pelmora-cli replace x.txd --format "")"
echo "formats: $formats"
[[ "$formats" == "1555 4444 565 888 8888 dxt1 dxt3 dxt5 pal4 pal8 " ]] || fail "completion misses the formats"
echo "PASS"
