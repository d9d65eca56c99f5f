#!/usr/bin/env bash
# Pictures in their own colour space: four saturated patches tagged Display
# P3 (a PNG iCCP profile) and tagged Adobe RGB by EXIF alone (a camera's
# JPEG), each printed beside the same patches converted to sRGB by Little
# CMS and saved untagged. The two must print the same planes, patch by
# patch, within the colour table's interpolation; taken for sRGB, the
# tagged patches would print far off.
#
#   colour_test.sh APP PROBE MAKE_TAGGED_PICTURES
APP=$1 probe=$2 maker=$3
. "$(dirname "$0")/app_lib.sh"

pa_start
scenario=$tree/scenario.json
echo '{}' >"$scenario"
pa_add_printer V93m "v93memu:/?scenario=$scenario&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
"$maker" "$tree" || { echo "FAIL: making the pictures"; exit 1; }

print() {
  local job state
  job=$(pa_submit V93m "$tree/$1" "$2" "${@:3}")
  state=$(pa_wait_job V93m "$job" 180)
  [ "$state" = completed ] || { fail "$1: the job ended $state"; return 1; }
  echo "$job"
}

# The mean of each plane over the middle of each quadrant of the printed
# part: twelve numbers, tenths of a level.
means() {
  local rec=$tree/rec/job-$1 lines p qx qy x y
  lines=$("$probe" field "$rec/sheet-1-format.json" wHeight)
  for p in 1 2 3; do
    for qy in 1 3; do
      for qx in 1 3; do
        x=$((1844 * qx / 4)) y=$((lines * qy / 4))
        "$probe" mean "$rec/sheet-1-plane-$p.bin" 1844 $((x - 60)) $((y - 60)) $((x + 60)) $((y + 60)) |
          awk '{ printf "%d ", $1 * 10 + 0.5 }'
      done
    done
  done
}

# Largest difference between two lists of means, in tenths of a level.
largest_difference() {
  awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x, " "); split(b, y, " "); m = 0
    for (i = 1; i <= n; i++) { d = x[i] - y[i]; if (d < 0) d = -d; if (d > m) m = d }
    print m }'
}

compare() {
  local name=$1 tagged=$2 untagged=$3 a b d
  a=$(means "$tagged") b=$(means "$untagged")
  d=$(largest_difference "$a" "$b")
  [ "$d" -le 20 ] && pass "$name: the tagged patches print as their sRGB conversion (within $d tenths of a level)" ||
    fail "$name: tagged and converted patches differ by $d tenths of a level ($a / $b)"
}

p3=$(print p3.png image/png) && p3s=$(print p3-as-srgb.png image/png) && compare "Display P3 (iCCP)" "$p3" "$p3s"
# Taken for sRGB, the same pixels print far off: the comparison above
# tells the two apart.
if u=$(print p3-untagged.png image/png); then
  d=$(largest_difference "$(means "$u")" "$(means "$p3s")")
  [ "$d" -ge 50 ] && pass "the P3 pixels without their profile print $d tenths of a level off" ||
    fail "the P3 pixels without their profile print only $d tenths of a level off"
fi
grep -q "colour space: iCCP profile" "$tree/app.log" && pass "the job's log names the iCCP profile" ||
  fail "the job's log does not name the iCCP profile"
adobe=$(print adobe-exif.jpg image/jpeg) && adobes=$(print adobe-as-srgb.jpg image/jpeg) &&
  compare "Adobe RGB (EXIF)" "$adobe" "$adobes"
grep -q "colour space: EXIF: Adobe RGB" "$tree/app.log" && pass "the job's log names the EXIF's Adobe RGB" ||
  fail "the job's log does not name the EXIF's Adobe RGB"

# The same tagged picture with the intent named: a matrix profile has no
# perceptual table, so every intent prints alike.
for intent in perceptual relative; do
  j=$(print p3.png image/png "keyword print-rendering-intent $intent") &&
    compare "Display P3, print-rendering-intent=$intent" "$j" "$p3s"
done
# An intent the printer does not offer is refused with the reason.
job=$(pa_submit V93m "$tree/p3.png" image/png "keyword print-rendering-intent saturation")
state=$(pa_wait_job V93m "$job" 60)
[ "$state" = aborted ] && pass "print-rendering-intent=saturation: the job is refused" ||
  fail "print-rendering-intent=saturation: the job ended $state"
supported=$(pa_printer_attr V93m print-rendering-intent-supported)
[ "$supported" = "auto,perceptual,relative" ] && pass "print-rendering-intent-supported: $supported" ||
  fail "print-rendering-intent-supported: $supported"
pa_finish
