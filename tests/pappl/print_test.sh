#!/usr/bin/env bash
# Prints a JPEG, a PDF and a PWG raster page through the printer
# application to its emulated printer, with media, quality, copies and the
# printer's own attributes, and checks what the printer received: the print
# format, the sheets, and the planes where known colours land.
#
#   print_test.sh APP PROBE TESTCHART PWG_FROM_RASTER
APP=$1 probe=$2 testchart=$3 pwgconv=$4
. "$(dirname "$0")/app_lib.sh"
command -v gs >/dev/null 2>&1 || { echo "SKIP: gs is not installed (scripts/setup-deps installs it)"; exit $SKIP; }

pa_start
echo '{}' >"$tree/scenario.json"
pa_add_printer V93m "v93memu:/?scenario=$tree/scenario.json&record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
# The emulated printer has its default 6 x 8 in ribbon: 6 x 8 in prints on
# the whole sheet, 4 x 6 in as half of a split sheet.
media_6x8=na_index-4x6-ext_6x8in
media_2split=na_index-4x6_4x6in

field() { "$probe" field "$tree/rec/job-$1/sheet-$2-format.json" "$3"; }
# Mean of a plane over columns X0..X1-1, lines Y0..Y1-1 (planes are 1844 wide).
mean() { "$probe" mean "$tree/rec/job-$1/sheet-$2-plane-$3.bin" 1844 "$4" "$5" "$6" "$7" | cut -d. -f1; }
# expect_below / expect_above VALUE LIMIT TEXT

# --- JPEG: a 6 x 8 in picture, red above blue, two copies, high quality,
# matte, brighter. The printer makes the copies: one sheet, byCopies 2.
cat >"$tree/photo.ps" <<'PS'
<< /PageSize [442.56 584.16] >> setpagedevice
1 0 0 setrgbcolor 0 292.08 442.56 292.08 rectfill
0 0 1 setrgbcolor 0 0 442.56 292.08 rectfill
showpage
PS
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r300 -dJPEGQ=95 -sOutputFile="$tree/photo.jpg" "$tree/photo.ps"
job=$(pa_submit V93m "$tree/photo.jpg" image/jpeg "keyword media $media_6x8" "integer copies 2" \
  "enum print-quality 5" "keyword print-scaling fill" "keyword v93m-finish matte" "integer v93m-brightness 20")
state=$(pa_wait_job V93m "$job" 90)
expect_eq "$state" completed "JPEG job completes"
expect_eq "$(field "$job" 1 wWidth)x$(field "$job" 1 wHeight)" 1844x2434 "JPEG: a 6 x 8 in sheet"
expect_eq "$(field "$job" 1 byCopies)" 2 "JPEG: the printer makes the two copies"
expect_eq "$("$probe" field "$tree/rec/job-$job/summary.json" sheets_printed)" 1 "JPEG: one sheet for two copies"
# Red prints without cyan (plane 3), blue without yellow (plane 1).
expect_below "$(mean "$job" 1 3 200 200 1600 1000)" 60 "JPEG: red half has no cyan"
expect_above "$(mean "$job" 1 1 200 200 1600 1000)" 150 "JPEG: red half has yellow"
expect_above "$(mean "$job" 1 3 200 1500 1600 2300)" 150 "JPEG: blue half has cyan"
expect_below "$(mean "$job" 1 1 200 1500 1600 2300)" 60 "JPEG: blue half has no yellow"

# --- PDF: two 6 x 4 in pages (red, then blue) on the layout that puts two
# 6 x 4 prints on one 6 x 8 sheet: one sheet, the first page in the lower
# half, the second on top.
cat >"$tree/doc.ps" <<'PS'
<< /PageSize [442.56 297.6] >> setpagedevice
1 0 0 setrgbcolor 0 0 442.56 297.6 rectfill showpage
0 0 1 setrgbcolor 0 0 442.56 297.6 rectfill showpage
PS
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$tree/doc.pdf" "$tree/doc.ps"
job=$(pa_submit V93m "$tree/doc.pdf" application/pdf "keyword media $media_2split" "keyword media-type photographic-semi-gloss")
state=$(pa_wait_job V93m "$job" 90)
expect_eq "$state" completed "PDF job completes"
expect_eq "$("$probe" field "$tree/rec/job-$job/summary.json" sheets_printed)" 1 "PDF: two pages on one split sheet"
expect_eq "$(field "$job" 1 wHeight)" 2492 "PDF: the split sheet's height"
expect_above "$(mean "$job" 1 3 200 100 1600 1100)" 150 "PDF: second page (blue) on top"
expect_below "$(mean "$job" 1 3 200 1400 1600 2400)" 60 "PDF: first page (red) in the lower half"

# --- PWG raster: a plain green 6 x 8 in page; green prints without magenta.
"$testchart" -p P6x8 --fill 00FF00 -o "$tree/green.ras" && "$pwgconv" "$tree/green.ras" "$tree/green.pwg" ||
  { echo "FAIL: making the PWG page"; exit 1; }
job=$(pa_submit V93m "$tree/green.pwg" image/pwg-raster "keyword media $media_6x8" "integer v93m-sharpness 80" "integer v93m-gamma 120")
state=$(pa_wait_job V93m "$job" 90)
expect_eq "$state" completed "PWG raster job completes"
expect_eq "$(field "$job" 1 byCopies)" 1 "PWG: one copy"
expect_below "$(mean "$job" 1 2 100 100 1700 2300)" 60 "PWG: green has no magenta"
expect_above "$(mean "$job" 1 3 100 100 1700 2300)" 150 "PWG: green has cyan"

pa_finish
