#!/usr/bin/env bash
# Photos as people took them, through the printer application and the
# emulated printer with its 6 x 8 in ribbon:
#   - a phone's portrait JPEG, stored landscape with EXIF orientation 6,
#     prints upright (the mark of its first stored corner where the phone
#     shows it), and the same file without the tag prints as stored;
#   - print-scaling on a 4 x 6 in landscape photo on 6 x 8 in, one table:
#     fill (and auto) covers the sheet, fit shows the whole picture with
#     even white borders, none prints it at its own size;
#   - the printer says what it takes (print-scaling, JPEG sides);
#   - a camera's 24 MP progressive JPEG (6000 x 4000, 4:2:0) prints, with
#     the server's peak memory for it measured.
#
#   photo_test.sh APP PROBE ...
APP=$1 probe=$2
. "$(dirname "$0")/app_lib.sh"
magick=$(pa_imagemagick) || { echo "SKIP: ImageMagick's convert is not installed (scripts/setup-deps installs it)"; exit $SKIP; }

export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16"
pa_start
pa_add_printer V93m "v93memu:/?scenario=$tree/scenario.json&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
echo '{}' >"$tree/scenario.json"
four_by_six=$(pa_media_col 10160 15240)
six_by_eight="keyword media na_index-4x6-ext_6x8in"

# Mean of plane N over a box of a job's sheet (planes are 1844 wide).
box() { "$probe" mean "$tree/rec/job-$1/sheet-1-plane-$2.bin" 1844 "$3" "$4" "$5" "$6" | cut -d. -f1; }
lines() { "$probe" field "$tree/rec/job-$1/sheet-1-format.json" wHeight; }

# --- What the printer says it takes.
expect_eq "$(pa_printer_attr V93m print-scaling-supported)" "auto,auto-fit,fill,fit,none" "print-scaling-supported"
expect_eq "$(pa_printer_attr V93m print-scaling-default)" auto "print-scaling-default"
expect_eq "$(pa_printer_attr V93m jpeg-x-dimension-supported)" "0-65500" "jpeg-x-dimension-supported: libjpeg's largest side"
expect_eq "$(pa_printer_attr V93m jpeg-y-dimension-supported)" "1-65500" "jpeg-y-dimension-supported"

# --- A phone's portrait photo: stored landscape (1800 x 1200, white, a
# black 150 x 150 mark in its first stored corner, the top left) with EXIF
# orientation 6. The phone shows it portrait with the mark at its top
# right; on the 4 x 6 in half sheet (a landscape 1844 x 1240 page) the
# portrait picture is turned a quarter clockwise as every portrait picture
# is, so the mark prints at the page's bottom right. Untagged, the same
# pixels print as stored: the mark at the top left.
"$magick" -size 1800x1200 xc:white -fill black -draw 'rectangle 0,0 149,149' -quality 95 "$tree/stored.jpg"
# The APP1 segment: "Exif\0\0", a big-endian TIFF header, IFD0 with one
# entry (0x0112, SHORT, 1, value 6).
{
  printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00'
  printf 'MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00'
  tail -c +3 "$tree/stored.jpg"
} >"$tree/phone.jpg"
for case in phone.jpg:1740:1150 stored.jpg:10:10; do
  IFS=: read -r file x y <<<"$case"
  job=$(pa_submit V93m "$tree/$file" image/jpeg "$four_by_six")
  expect_eq "$(pa_wait_job V93m "$job" 90)" completed "$file prints"
  expect_below "$((255 - $(box "$job" 3 "$x" "$y" $((x + 80)) $((y + 80)))))" 100 "$file: the mark at ($x, $y) (cyan)"
  # The other corners are white.
  for corner in 10:10 1740:10 10:1150 1740:1150; do
    [ "$corner" = "$x:$y" ] && continue
    cx=${corner%%:*} cy=${corner#*:}
    expect_below "$(box "$job" 3 "$cx" "$cy" $((cx + 80)) $((cy + 80)))" 30 "$file: white at ($cx, $cy)"
  done
done

# --- print-scaling: a 4 x 6 in landscape photo (1800 x 1200: blue, lime
# bands 60 pixels high along its top and bottom edges, yellow bands 60
# wide along its left and right edges) on the 6 x 8 in sheet (a portrait
# 1844 x 2492 page). Turned a quarter clockwise, its bottom edge lies at
# the page's left and its left edge at the page's top.
#   fill (and auto): scaled by 1.54, the whole width covered; the lime band
#     at the left edge, the yellow bands cut off (blue at the top);
#   fit: scaled by 1.38 (1661 wide): even white borders of 91 columns at
#     left and right, the yellow band at the top (all of the picture);
#   none: 300 dpi, its own size: white at the left and at the top.
"$magick" -size 1800x1200 xc:blue -fill lime -draw 'rectangle 0,0 1799,59' -draw 'rectangle 0,1140 1799,1199' \
  -fill yellow -draw 'rectangle 0,0 59,1199' -draw 'rectangle 1740,0 1799,1199' -quality 95 "$tree/landscape.jpg"
# Left edge (columns 20..70 of the middle lines), top edge (lines 20..60 of
# the middle columns) and right edge: white, lime, blue or yellow.
colour() {
  local job=$1 x0=$2 y0=$3 x1=$4 y1=$5 y m c
  y=$(box "$job" 1 "$x0" "$y0" "$x1" "$y1") m=$(box "$job" 2 "$x0" "$y0" "$x1" "$y1") c=$(box "$job" 3 "$x0" "$y0" "$x1" "$y1")
  if [ "$y" -lt 40 ] && [ "$m" -lt 40 ] && [ "$c" -lt 40 ]; then echo white
  elif [ "$c" -gt 150 ] && [ "$y" -gt 150 ] && [ "$m" -lt 60 ]; then echo lime
  elif [ "$c" -gt 150 ] && [ "$m" -gt 150 ] && [ "$y" -lt 60 ]; then echo blue
  elif [ "$y" -gt 150 ] && [ "$c" -lt 60 ] && [ "$m" -lt 60 ]; then echo yellow
  else echo "other($y/$m/$c)"; fi
}
for row in "auto lime blue lime" "fill lime blue lime" "fit white yellow white" "none white white white"; do
  read -r mode left top right <<<"$row"
  job=$(pa_submit V93m "$tree/landscape.jpg" image/jpeg "$six_by_eight" "keyword print-scaling $mode")
  expect_eq "$(pa_wait_job V93m "$job" 90)" completed "print-scaling=$mode prints"
  mid=$(($(lines "$job") / 2))
  got="$(colour "$job" 20 $((mid - 100)) 70 $((mid + 100))) $(colour "$job" 800 20 1040 60) $(colour "$job" 1774 $((mid - 100)) 1824 $((mid + 100)))"
  expect_eq "$got" "$left $top $right" "print-scaling=$mode: left, top and right edges"
  if [ "$mode" = fit ]; then
    # The borders are even and the picture whole: its lime bands just
    # inside them on both sides (columns 95..170 and 1674..1749).
    expect_eq "$(colour "$job" 110 $((mid - 100)) 160 $((mid + 100))) $(colour "$job" 1684 $((mid - 100)) 1734 $((mid + 100)))" \
      "lime lime" "print-scaling=fit: the picture's top and bottom bands inside the borders"
  fi
done

# --- A camera's 24 MP progressive JPEG, 6000 x 4000 with 4:2:0 chroma:
# red top half, blue bottom half. libjpeg holds its coefficients (72 MB)
# until the last scan; the server's peak memory is measured from a reset
# just before it.
"$magick" -size 6000x2000 xc:red -size 6000x2000 xc:blue -append -interlace JPEG -sampling-factor 2x2 \
  -quality 85 "$tree/camera.jpg"
if od -An -tx1 -v "$tree/camera.jpg" | tr -d ' \n' | grep -q 'ffc2'; then
  pass "the camera picture is progressive (SOF2)"
else
  fail "the camera picture is not progressive"
fi
echo 5 >"/proc/$app_pid/clear_refs" 2>/dev/null || note "VmHWM could not be reset: the peak includes earlier jobs"
job=$(pa_submit V93m "$tree/camera.jpg" image/jpeg "$six_by_eight")
expect_eq "$(pa_wait_job V93m "$job" 300)" completed "a 24 MP progressive JPEG prints"
[ "$(pa_job_attr V93m "$job" job-state)" = completed ] || note "its message: $(pa_job_attr V93m "$job" job-state-message)"
hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$app_pid/status")
[ -n "$hwm" ] || { fail "no VmHWM for the server ($app_pid)"; hwm=999999999; }
note "server peak resident memory (VmHWM) printing the 24 MP progressive JPEG: $((hwm / 1024)) MB"
expect_below "$((hwm / 1024))" 250 "the server's peak memory in MB with the 24 MP progressive JPEG"
# Turned onto the portrait sheet: the red top half on the page's right.
expect_below "$(box "$job" 3 1300 1000 1800 1400)" 60 "the camera picture: red on the right (no cyan)"
expect_below "$((255 - $(box "$job" 3 40 1000 540 1400)))" 100 "the camera picture: blue on the left (cyan)"

pa_finish
