#!/usr/bin/env bash
# The viewer tried as a new user would, under a real X server (Xvfb, started
# here on a free display and stopped at the end), driven by xdotool's mouse
# and keyboard: open a file from the command line, zoom in with the wheel,
# select a triangle with the polygon tool, apply Negative, save as BMP,
# undo, save as BMP again. The first file has exactly the triangle's inside
# negated (checked on points well inside and well outside it), the second
# equals the original. The viewer says where its image is on the screen
# (ORNEL_VIEWER_TRACE), so the clicks land on known bitmap pixels.
set -euo pipefail
viewer=$1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "viewer session: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
xpid= vpid=
cleanup() {
  [ -n "$vpid" ] && kill "$vpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

disp=
for n in $(seq 91 160); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then disp=$n; break; fi
done
[ -n "$disp" ] || { echo "viewer session: no free display number"; exit 1; }
Xvfb ":$disp" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
export DISPLAY=":$disp"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

# A 64 × 48 picture with a different colour in every pixel.
/usr/bin/python3 - "$work/in.ppm" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (64, 48))
im.putdata([((x * 4) % 256, (y * 5) % 256, (x * 7 + y * 3) % 256) for y in range(48) for x in range(64)])
im.save(sys.argv[1])
PY

QT_QPA_PLATFORM=xcb ORNEL_VIEWER_TRACE=1 "$viewer" "$work/in.ppm" >"$work/trace.log" 2>"$work/viewer.err" &
vpid=$!
wid=$(xdotool search --sync --onlyvisible --name "Ornel viewer" | head -1)
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.5
wait_for() {  # wait_for <pattern>: until a trace line matches
  for _ in $(seq 100); do grep -q "$1" "$work/trace.log" && return 0; sleep 0.05; done
  echo "viewer session: no '$1' in the trace"; cat "$work/trace.log" "$work/viewer.err"; exit 1
}

# Zoom in with the wheel over the image: two notches towards the user.
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.2
xdotool click 5
wait_for "zoom 108"
xdotool click 5
wait_for "zoom 117"
read -r _ ix iy iw ih _ zoom _ ox oy < <(grep '^view' "$work/trace.log" | tail -1)
[ "$ox" = 0 ] && [ "$oy" = 0 ] || { echo "viewer session: the image should fit (origin $ox $oy)"; exit 1; }

# Screen point of bitmap point (bx, by): the middle of its zoomed pixel.
sx() { echo $((ix + ($1 * 117 + 58) / 100)); }
sy() { echo $((iy + ($1 * 117 + 58) / 100)); }
xdotool key 4  # the polygon tool
sleep 0.2
for p in "8 6" "56 10"; do
  set -- $p
  xdotool mousemove "$(sx "$1")" "$(sy "$2")" click 1
  sleep 0.3
done
xdotool mousemove "$(sx 20)" "$(sy 42)" click --repeat 2 --delay 80 1
wait_for "^selection 3"

xdotool key ctrl+i
wait_for "^processed"
save_as() {
  xdotool key ctrl+shift+s
  sleep 1
  xdotool type --delay 10 "$1"
  xdotool key Return
  wait_for "^saved $1"
  # No window manager gives the focus back when the dialog closes.
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.3
}
save_as "$work/negative.bmp"
xdotool key ctrl+z
for _ in $(seq 100); do [ "$(grep -c '^processed' "$work/trace.log")" -ge 2 ] && break; sleep 0.05; done
save_as "$work/undone.bmp"

/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
d = sys.argv[1]
orig = Image.open(f"{d}/in.ppm").convert("RGB")
neg = Image.open(f"{d}/negative.bmp").convert("RGB")
undone = Image.open(f"{d}/undone.bmp").convert("RGB")
assert undone.tobytes() == orig.tobytes(), "after undo the saved image differs from the original"
inside = [(28, 19), (20, 15), (30, 25), (15, 12)]
outside = [(2, 2), (60, 40), (50, 40), (5, 45), (62, 2)]
for p in inside:
    o = orig.getpixel(p)
    assert neg.getpixel(p) == tuple(255 - c for c in o), f"{p} inside the triangle is not negated"
for p in outside:
    assert neg.getpixel(p) == orig.getpixel(p), f"{p} outside the triangle changed"
changed = sum(1 for y in range(48) for x in range(64) if neg.getpixel((x, y)) != orig.getpixel((x, y)))
# The triangle (8,6) (56,10) (20,42) covers about 816 pixels.
assert 700 < changed < 950, f"{changed} pixels changed"
print(f"viewer session: {changed} pixels negated inside the triangle, undo restored all")
PY
