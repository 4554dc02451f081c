#!/usr/bin/env bash
# The viewer tried as a new user would, under a real X server (Xvfb, started
# here on a free display and stopped at the end), driven by xdotool's mouse
# and keyboard. First session: open a file from the command line, zoom in
# with the wheel, select a triangle with the polygon tool, apply Negative,
# save as BMP, undo, save as BMP again. The first file has exactly the
# triangle's inside negated (checked on points well inside and well outside
# it), the second equals the original. Second session: started on a missing
# file, then a good file, a FIFO, an unreadable file (when not running as
# the superuser, who reads anything) and a damaged JPEG opened in turn (the
# good image stays), a walk through a folder of five files with Space and
# Backspace, three edits saved, a save into a folder that has gone (the
# window and the edits stay), three undos and three redos, each state saved
# and compared, and a photo stored on its side shown upright by its EXIF
# orientation. The viewer says where its image is on the screen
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

# Zoom in with the wheel over the image: two notches away from the user.
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.2
xdotool click 4
wait_for "zoom 108"
xdotool click 4
wait_for "zoom 117"
read -r _ ix iy iw ih _ zoom _ ox oy < <(grep '^view' "$work/trace.log" | tail -1)
[ "$ox" = 0 ] && [ "$oy" = 0 ] || { echo "viewer session: the image should fit (origin $ox $oy)"; exit 1; }

# Screen point of bitmap point (bx, by): the middle of its zoomed pixel.
sx() { echo $((ix + ($1 * 117 + 58) / 100)); }
sy() { echo $((iy + ($1 * 117 + 58) / 100)); }
xdotool key ctrl+4  # the polygon tool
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
  wait_for "^${2:-saved} $1"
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

# ---- second session -----------------------------------------------------------------
kill "$vpid" 2>/dev/null || true
wait "$vpid" 2>/dev/null || true
folder="$work/folder"
mkdir "$folder" "$work/gone"
/usr/bin/python3 - "$folder" "$work" <<'PY'
import sys
from PIL import Image
d, w = sys.argv[1], sys.argv[2]
# Five pictures of different widths, named so that only a natural sort orders them.
for i, n in enumerate(["pic1", "pic2", "pic3", "pic10", "pic20"]):
    im = Image.new("RGB", (40 + i, 30), ((i * 50) % 256, 100, 200))
    for x in range(10):
        im.putpixel((x, x), (x * 20, 255 - x * 20, 7))
    im.save(f"{d}/{n}.ppm")
Image.new("RGB", (32, 32), (10, 200, 30)).save(f"{w}/whole.jpg", quality=80)
# A photo stored on its side, whose EXIF orientation (6) asks for a quarter turn clockwise.
ex = Image.Exif()
ex[274] = 6
Image.new("RGB", (60, 40), (200, 30, 30)).save(f"{w}/sideways.jpg", exif=ex)
data = open(f"{w}/whole.jpg", "rb").read()
open(f"{w}/damaged.jpg", "wb").write(data[:40])
PY
mkfifo "$work/pipe.png"
cp "$folder/pic1.ppm" "$work/locked.ppm"
chmod 000 "$work/locked.ppm"
: >"$work/trace.log"
QT_QPA_PLATFORM=xcb ORNEL_VIEWER_TRACE=1 "$viewer" "$work/missing.png" >"$work/trace.log" 2>"$work/viewer.err" &
vpid=$!
wid=$(xdotool search --sync --onlyvisible --name "Ornel viewer" | head -1)
xdotool windowfocus --sync "$wid" 2>/dev/null || true
wait_for "^error Cannot open .*missing.png"
dismiss() {  # closes the message box an error opened
  local box
  box=$(timeout 10 xdotool search --sync --onlyvisible --name '^(Open|Save)$' | head -1) || true
  [ -n "$box" ] && xdotool windowfocus --sync "$box" 2>/dev/null || true
  sleep 0.2
  xdotool key Return
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.3
}
dismiss
errors() { grep -c '^error' "$work/trace.log" || true; }
open_file() {  # open_file <name> <trace pattern>
  xdotool key ctrl+o
  sleep 1
  xdotool type --delay 10 "$1"
  xdotool key Return
  wait_for "$2"
  case "$2" in ^error*) dismiss ;; *) xdotool windowfocus --sync "$wid" 2>/dev/null || true; sleep 0.3 ;; esac
}
open_file "$folder/pic2.ppm" "^opened .*pic2.ppm"
open_file "$work/pipe.png" "^error Cannot open .*pipe.png: it is not a regular file"
if [ "$(id -u)" != 0 ]; then
  open_file "$work/locked.ppm" "^error Cannot open .*locked.ppm"
fi
open_file "$work/damaged.jpg" "^error Cannot open .*damaged.jpg"
kill -0 "$vpid" || { echo "viewer session: the viewer ended"; exit 1; }
grep -q "opened .*damaged" "$work/trace.log" && { echo "viewer session: the damaged JPEG replaced the image"; exit 1; }

# Space and Backspace through the folder, in natural order.
for _ in 1 2 3; do
  n=$(grep -c '^opened' "$work/trace.log")
  xdotool key space
  for _ in $(seq 100); do [ "$(grep -c '^opened' "$work/trace.log")" -gt "$n" ] && break; sleep 0.05; done
done
n=$(grep -c '^opened' "$work/trace.log")
xdotool key BackSpace
for _ in $(seq 100); do [ "$(grep -c '^opened' "$work/trace.log")" -gt "$n" ] && break; sleep 0.05; done
walk=$(grep '^opened' "$work/trace.log" | awk '{print $2}' | sed 's|.*/||' | tr '\n' ' ')
[ "$walk" = "pic2.ppm pic3.ppm pic10.ppm pic20.ppm pic10.ppm " ] || { echo "viewer session: walked $walk"; exit 1; }

# Three edits (negative, grey, negative), a save into a folder that has gone, then undo and redo.
processed() { grep -c '^processed' "$work/trace.log" || true; }
step() {  # step <key>: one edit, undo or redo
  local n
  n=$(processed)
  xdotool key "$1"
  for _ in $(seq 100); do [ "$(processed)" -gt "$n" ] && break; sleep 0.05; done
}
save_as "$work/s0.ppm"
step ctrl+i; step ctrl+g; step ctrl+i
save_as "$work/s3.ppm"
rmdir "$work/gone"
n=$(errors)
xdotool key ctrl+shift+s
sleep 1
xdotool type --delay 10 "$work/gone/lost.ppm"
xdotool key Return
for _ in $(seq 60); do [ "$(errors)" -gt "$n" ] && break; sleep 0.05; done
# The viewer's message box, or the file dialog refusing the missing folder
# itself: either way a key closes it and nothing ends.
[ "$(errors)" -gt "$n" ] && dismiss || xdotool key Escape
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.3
kill -0 "$vpid" || { echo "viewer session: the viewer ended on a save into a missing folder"; exit 1; }
save_as "$work/s3b.ppm"
step ctrl+z; step ctrl+z; step ctrl+z
save_as "$work/u3.ppm"
step ctrl+shift+z; step ctrl+shift+z; step ctrl+shift+z
save_as "$work/r3.ppm"
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
d = sys.argv[1]
img = {n: Image.open(f"{d}/{n}.ppm").convert("RGB").tobytes() for n in ["s0", "s3", "s3b", "u3", "r3"]}
assert img["s0"] != img["s3"], "the edits changed nothing"
assert img["s3b"] == img["s3"], "the failed save changed the edits"
assert img["u3"] == img["s0"], "three undos did not restore the picture"
assert img["r3"] == img["s3"], "three redos did not restore the edits"
print("viewer session: failed opens kept the image, the folder walked in natural order, undo and redo three steps")
PY

# The photo stored on its side shows upright: taller than wide.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
open_file "$work/sideways.jpg" "^opened .*sideways.jpg orientation 6"
read -r _ _ _ sw sh _ < <(grep '^view' "$work/trace.log" | tail -1)
[ "$sh" -gt "$sw" ] || { echo "viewer session: the EXIF-turned photo shows ${sw} x ${sh}"; exit 1; }
echo "viewer session: the EXIF-turned photo shows upright (${sw} x ${sh})"
