#!/usr/bin/env bash
# The CUPS filter and the printer application print the same raster page
# with the same options: the emulated printer must receive byte-identical
# planes and print formats on both routes. The filter runs under the
# spawn-mode emulator; the application gets the page as PWG raster and the
# options as IPP attributes.
#
#   same_planes_test.sh APP PROBE TESTCHART PWG_FROM_RASTER FILTER EMULATOR
APP=$1 probe=$2 testchart=$3 pwgconv=$4 filter=$5 emulator=$6
. "$(dirname "$0")/app_lib.sh"

# layout | media | pages | copies | scenario | filter options | IPP attributes (;-separated)
# The P5x7 case names the sharpening mode on both routes: the filter takes
# SharpenMode=0, the application no longer offers v93m-sharpen-mode and
# ignores it; the mode changes nothing, so the planes are still the same.
cases=(
  "P6x8|na_index-4x6-ext_6x8in|1|2|{}|PageSize=P6x8 PrintQuality=1 EnableMatte=1 U_Brightness=20 U_Gamma=120|enum print-quality 5;keyword v93m-finish matte;integer v93m-brightness 20;integer v93m-gamma 120"
  "P6x8_6x4_2split|na_index-4x6_4x6in|2|1|{}|PageSize=P6x8_6x4_2split PaperStyle=1 U_Saturation=-30 U_Sharpness=80 U_Contrast=15|keyword media-type photographic-semi-gloss;integer v93m-saturation -30;integer v93m-sharpness 80;integer v93m-contrast 15"
  "P5x7|na_5x7_5x7in|1|1|{\"media\": {\"ribbon_class\": 2}, \"paper_class\": 2}|PageSize=P5x7 PaperStyle=3 U_Red=10 U_Blue=-10 U_Green=5 SharpenMode=0|keyword media-type photographic-high-gloss;integer v93m-red 10;integer v93m-blue -10;integer v93m-green 5;keyword v93m-sharpen-mode alternate"
)
format_fields=(byPrintSize wXResolution wYResolution wWidth wHeight byCalibOffset1 byCalibOffset2 byPlaneFlags byCopies byPrintMode raw)

pa_start
n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  IFS='|' read -r layout media pages copies scenario options attrs <<<"$c"
  dir="$tree/case$n"
  mkdir -p "$dir/filter" "$dir/app"
  echo "$scenario" >"$dir/scenario.json"
  "$testchart" -p "$layout" -n "$pages" -c "$copies" -o "$dir/page.ras" && "$pwgconv" "$dir/page.ras" "$dir/page.pwg" ||
    { fail "$layout: making the pages"; continue; }

  # The CUPS route.
  "$emulator" --scenario "$dir/scenario.json" --record "$dir/filter" -- \
    "$filter" 1 user title "$copies" "$options" "$dir/page.ras" >"$dir/filter.out" 2>&1 ||
    { fail "$layout: the filter run failed"; cat "$dir/filter.out"; continue; }

  # The application route.
  pa_add_printer "P$n" "v93memu:/?scenario=$dir/scenario.json&record=$dir/app" || { fail "$layout: add printer"; continue; }
  IFS=';' read -r -a attr_lines <<<"$attrs"
  job=$(pa_submit "P$n" "$dir/page.pwg" image/pwg-raster "keyword media $media" "integer copies $copies" "${attr_lines[@]}")
  state=$(pa_wait_job "P$n" "$job" 120)
  [ "$state" = completed ] || { fail "$layout: the application's job ended $state"; continue; }
  app_rec="$dir/app/job-$job"

  sheets_filter=$("$probe" field "$dir/filter/summary.json" sheets_printed)
  sheets_app=$("$probe" field "$app_rec/summary.json" sheets_printed)
  [ "$sheets_filter" = "$sheets_app" ] && [ "$sheets_app" -ge 1 ] &&
    pass "$layout: $sheets_app sheet(s) on both routes" || fail "$layout: sheets $sheets_filter (filter) vs $sheets_app (app)"
  for s in $(seq "${sheets_filter:-0}"); do
    for p in 1 2 3; do
      cmp -s "$dir/filter/sheet-$s-plane-$p.bin" "$app_rec/sheet-$s-plane-$p.bin" &&
        pass "$layout: sheet $s plane $p identical" || fail "$layout: sheet $s plane $p differs"
    done
    for f in "${format_fields[@]}"; do
      a=$("$probe" field "$dir/filter/sheet-$s-format.json" "$f")
      b=$("$probe" field "$app_rec/sheet-$s-format.json" "$f")
      [ -n "$a" ] && [ "$a" = "$b" ] || fail "$layout: sheet $s $f: $a (filter) vs $b (app)"
    done
    pass "$layout: sheet $s format fields compared"
  done
done

# A grey page made for 4 x 6 in paper, printed on the 6 x 4 in layout: the
# application takes it as 8-bit grey PWG raster (sgray_8), widens the grey
# to RGB and fits it like a colour page, so it prints the planes of the same
# page sent as RGB, and the page covers the whole layout (no white borders
# where a page only centred would leave them). (The CUPS filter takes only
# 24-bit RGB pages, which is all CUPS renders for its PPD.)
dir=$tree/grey
mkdir -p "$dir/grey" "$dir/rgb"
echo '{"media": {"ribbon_class": 1}, "paper_class": 1}' >"$dir/scenario.json"
if "$testchart" -s 1200x1800 --fill 606060 -o "$dir/page.ras" && "$pwgconv" "$dir/page.ras" "$dir/rgb.pwg" &&
  "$pwgconv" "$dir/page.ras" "$dir/grey.pwg" sgray_8; then
  for kind in rgb grey; do
    pa_add_printer "P$kind" "v93memu:/?scenario=$dir/scenario.json&record=$dir/$kind" || fail "$kind 4x6: add printer"
    job=$(pa_submit "P$kind" "$dir/$kind.pwg" image/pwg-raster "keyword media na_index-4x6_4x6in")
    state=$(pa_wait_job "P$kind" "$job" 120)
    [ "$state" = completed ] || fail "$kind 4x6: the application's job ended $state"
    ln -sfn "$dir/$kind/job-$job" "$dir/$kind-rec"
  done
  height=$("$probe" field "$dir/grey-rec/sheet-1-format.json" wHeight)
  [ "$height" = 1240 ] && pass "grey 4x6: the 6 x 4 layout" || fail "grey 4x6: wHeight $height, want 1240"
  for p in 1 2 3; do
    cmp -s "$dir/rgb-rec/sheet-1-plane-$p.bin" "$dir/grey-rec/sheet-1-plane-$p.bin" &&
      pass "grey 4x6: plane $p as for the same page in RGB" || fail "grey 4x6: plane $p differs from the RGB page's"
  done
  # Ink along every edge of the sheet, as in its middle.
  for box in "0 0 12 1240 left" "1832 0 1844 1240 right" "0 0 1844 12 top" "0 1228 1844 1240 bottom" \
    "800 500 1044 740 middle"; do
    read -r x0 y0 x1 y1 where <<<"$box"
    ink=$("$probe" mean "$dir/grey-rec/sheet-1-plane-1.bin" 1844 "$x0" "$y0" "$x1" "$y1" | cut -d. -f1)
    [ -n "$ink" ] && [ "$ink" -gt 40 ] && pass "grey 4x6: ink at the $where ($ink)" ||
      fail "grey 4x6: no ink at the $where ($ink): the page does not cover the layout"
  done
else
  fail "grey 4x6: making the pages"
fi
pa_finish
