#!/usr/bin/env bash
# Set-up of the encoder quality benchmark: fetches real photographs and game
# textures from two Debian packages and leaves them, cut to at most 512x512
# around their centre, as PNG files in DIR (default build/bench-pictures):
#   bench/fetch_pictures.sh [DIR]
# The packages are downloaded, not installed. opaque/ gets photographs
# (mate-backgrounds) and terrain and sky textures (extremetuxracer-data);
# alpha/ gets textures with an alpha channel (trees, sprites, snow, menus);
# photos1024/ gets the photographs again, cut to 1024x1024, for the speed
# of a whole replacement on smooth pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/bench-pictures}")
work=$(mktemp -d)
chmod 755 "$work" # apt downloads as its own user
trap 'rm -rf "$work"' EXIT

(cd "$work" && apt-get download mate-backgrounds extremetuxracer-data >/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
photos=$work/root/usr/share/backgrounds/mate
etr=$work/root/usr/share/games/etr

opaque=(
  "$photos"/nature/{Garden,Dune,Wood,Aqua,TwoWings,Storm,GreenMeadow,RainDrops,LadyBird,YellowFlower}.jpg
  "$photos"/abstract/Elephants.jpg
  "$etr"/terrains/{snow01,rock01,grass01,pebbles04,dirt01,sand01,icy_pave01,floor01}.png
  "$etr"/env/etr/sunny/frontH.png "$etr"/env/etr/night/frontH.png
)
alpha=(
  "$etr"/objects/{snowy_tree1,shrub,herring,flag}.png
  "$etr"/objects/tree_barren2.png "$etr"/textures/{snow1,menu_title,splash_1}.png
)

# Cuts $2 to at most $1 x $1 around its centre and writes it as PNG to $3.
cut() { convert "$2" -gravity center -crop "$1x$1+0+0" +repage "PNG32:$3"; }

rm -rf "$out"
mkdir -p "$out/opaque" "$out/alpha" "$out/photos1024"
for f in "${opaque[@]}"; do cut 512 "$f" "$out/opaque/$(basename "${f%.*}")-$(basename "$(dirname "$f")").png"; done
for f in "${alpha[@]}"; do cut 512 "$f" "$out/alpha/$(basename "${f%.*}").png"; done
for f in "$photos"/*/*.jpg; do cut 1024 "$f" "$out/photos1024/$(basename "${f%.*}").png"; done
echo "$(ls "$out/opaque" | wc -l) opaque, $(ls "$out/alpha" | wc -l) alpha and $(ls "$out/photos1024" | wc -l)" \
  "1024x1024 pictures in $out"
