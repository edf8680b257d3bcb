#!/usr/bin/env bash
# Starts the real program on a virtual X display with a dictionary, takes a
# screenshot while the splash shows and one after it, and checks that the
# main window appeared with its caption; then starts it again with
# --lang en and takes a screenshot of the English window, then of its
# Tools menu opened from the keyboard, then of the Rename Texture dialog
# opened from its Edit menu. Last, with the workbench option on, it resizes
# the window and takes a screenshot of it, then changes the open file from
# outside and takes one of the question to read it again, in Russian and
# in English.
#   xvfb_screenshot.sh PELMORA_BINARY DICTIONARY OUTPUT_FOLDER
set -euo pipefail
app="$1"
dictionary="$2"
out="$3"
for tool in Xvfb xwininfo import xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

xvfb_pid=""
app_pid=""
# The program's remembered settings go to a scratch folder, never the user's.
config="$(mktemp -d)"
export XDG_CONFIG_HOME="$config"
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$config"
}
trap cleanup EXIT

# A display number nobody uses (no lock file, no socket); should another
# server take it first, ours exits and the next number is tried.
display=""
for number in $(seq 90 130); do
  [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    if DISPLAY=":$number" xwininfo -root >/dev/null 2>&1; then
      display=":$number"
      break
    fi
    sleep 0.1
  done
  [ -n "$display" ] && break
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || { echo "no X display could be started"; exit 1; }
export DISPLAY="$display"

unset QT_QPA_PLATFORM
"$app" "$dictionary" >"$out/xvfb_app.log" 2>&1 &
app_pid=$!

splash="$out/xvfb_splash.png"
window="$out/xvfb_window.png"
english="$out/xvfb_window_en.png"
tools="$out/xvfb_tools_en.png"
dialog="$out/xvfb_rename_en.png"
rm -f "$splash" "$window" "$english" "$tools" "$dialog"

# The caption of the first viewable window whose caption starts "Pelmora - ".
main_window_caption() {
  local caption
  xwininfo -root -tree | grep -o '"Pelmora - [^"]*"' | tr -d '"' | sort -u | while read -r caption; do
    if xwininfo -name "$caption" | grep -q 'Map State: IsViewable'; then
      echo "$caption"
      break
    fi
  done
}

# The splash's two seconds, then up to 20 more on a busy machine.
wait_for_main_window() {
  sleep 2.5
  for _ in $(seq 40); do
    [ -n "$(main_window_caption)" ] && break
    sleep 0.5
  done
  sleep 0.5
}

sleep 1
import -window root "$splash"
if [ -n "$(main_window_caption)" ]; then
  echo "the main window shows while the splash should"
  exit 1
fi
wait_for_main_window
kill -0 "$app_pid" || { echo "the program ended early"; cat "$out/xvfb_app.log"; exit 1; }
caption="$(main_window_caption)"
if [ -z "$caption" ]; then
  echo "no window captioned \"Pelmora - ...\" is shown"
  xwininfo -root -tree
  exit 1
fi
echo "main window: $caption"
import -window root "$window"

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
"$app" --lang en "$dictionary" >>"$out/xvfb_app.log" 2>&1 &
app_pid=$!
wait_for_main_window
[ -n "$(main_window_caption)" ] || { echo "no English window is shown"; cat "$out/xvfb_app.log"; exit 1; }
sleep 0.5
import -window root "$english"
# The menu bar's captions differ, nothing else.
changed=$(compare -metric AE "$window" "$english" null: 2>&1 || true)
echo "English and Russian windows differ in $changed pixels"
[ "${changed%% *}" != 0 ] || { echo "--lang en changed nothing"; exit 1; }

# The Tools menu: a click on the menu bar's first menu, then three steps
# to the left, round to the last menu (Help), to Edit and to Tools before
# it, whatever the captions' widths.
caption="$(main_window_caption)"
eval "$(xwininfo -name "$caption" | awk '/Absolute upper-left X/ {print "left=" $4} /Absolute upper-left Y/ {print "top=" $4}')"
xdotool mousemove $((left + 12)) $((top + 8)) click 1
sleep 0.5
xdotool key Left Left Left
sleep 0.5
import -window root "$tools"
menu_changed=$(compare -metric AE "$english" "$tools" null: 2>&1 || true)
echo "the open Tools menu changed $menu_changed pixels"
[ "${menu_changed%% *}" -gt 2000 ] || { echo "the Tools menu did not open"; exit 1; }

# The Edit menu's Rename Texture (its third item) on the texture shown.
xdotool key Escape
sleep 0.3
xdotool key Escape
sleep 0.3
xdotool mousemove $((left + 12)) $((top + 8)) click 1
sleep 0.5
xdotool key Left Left Down Down Return
dialog_shown=""
for _ in $(seq 20); do
  if xwininfo -name "Rename Texture" 2>/dev/null | grep -q 'Map State: IsViewable'; then
    dialog_shown=1
    break
  fi
  sleep 0.25
done
[ -n "$dialog_shown" ] || { echo "the Rename Texture dialog did not open"; xwininfo -root -tree; exit 1; }
sleep 0.5
import -window root "$dialog"
xdotool key Escape

# The workbench: remembered on, the window resized by the display's own
# means; then a copy of the dictionary touched, which the window notices.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
mkdir -p "$config/Pelmora"
printf '[options]\nworkbench=true\n' >"$config/Pelmora/pelmora.conf"
copy="$config/copy.txd"
cp "$dictionary" "$copy"
workbench="$out/xvfb_workbench.png"
reload_ru="$out/xvfb_reload.png"
reload_en="$out/xvfb_reload_en.png"
rm -f "$workbench" "$reload_ru" "$reload_en"
# The caption of the shown question box, if any.
question_shown() {
  xwininfo -root -tree | grep -q "\"$1\""
}
for lang in ru en; do
  if [ "$lang" = en ]; then
    "$app" --lang en "$copy" >>"$out/xvfb_app.log" 2>&1 &
  else
    "$app" "$copy" >>"$out/xvfb_app.log" 2>&1 &
  fi
  app_pid=$!
  wait_for_main_window
  caption="$(main_window_caption)"
  [ -n "$caption" ] || { echo "no workbench window is shown"; cat "$out/xvfb_app.log"; exit 1; }
  if [ "$lang" = ru ]; then
    xdotool search --name "^$caption\$" windowmove 0 0 windowsize 1000 640
    sleep 1
    width=$(xwininfo -name "$caption" | awk '/Width:/ {print $2}')
    echo "workbench window: $width wide"
    [ "$width" -ge 1000 ] || { echo "the workbench window did not take its new size"; exit 1; }
    import -window root "$workbench"
    title="Подтвердить"
    shot="$reload_ru"
  else
    title="Confirm"
    shot="$reload_en"
  fi
  touch -d '+1 minute' "$copy"
  for _ in $(seq 40); do
    question_shown "$title" && break
    sleep 0.25
  done
  question_shown "$title" || { echo "no \"$title\" question after the file changed"; xwininfo -root -tree; exit 1; }
  sleep 0.5
  import -window root "$shot"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
done
app_pid=""

for shot in "$splash" "$window" "$english" "$tools" "$dialog" "$workbench" "$reload_ru" "$reload_en"; do
  size=$(stat -c %s "$shot")
  colours=$(identify -format '%k' "$shot")
  echo "$shot: $size bytes, $colours colours"
  if [ "$size" -lt 10000 ] || [ "$colours" -lt 50 ]; then
    echo "screenshot looks empty: $shot"
    exit 1
  fi
done
echo "PASS"
