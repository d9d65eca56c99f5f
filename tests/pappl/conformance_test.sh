#!/usr/bin/env bash
# Runs CUPS's own conformance scripts (cups-ipp-utils) against the printer
# application: ipp-everywhere.test (which includes ipp-2.0.test) and
# get-printer-attributes.test. Every subtest must pass except those listed
# below, which fail because of PAPPL 1.3.1 itself; each of those may fail
# only for the reason given.
#
# ipp-everywhere.test prints the PWG's raster sample files it finds beside
# itself, and ipp-1.1.test prints the file given with -f. Debian ships no
# samples, and ipptool 2.4.2 stops reading a test file at the first FILE it
# cannot read, even in a subtest that would be skipped: so until now nothing
# after the first print subtest ran. The suite runs from a copy with samples
# made here by Ghostscript for the printer's one raster type (sRGB, 8 bits,
# 300 dpi): the 4 x 6 in photo, a letter and an A4 document of three pages
# and their one-page forms. The samples of other types and resolutions are
# links to these, so that ipptool reads on; their subtests are skipped
# (SKIP-IF-NOT-DEFINED) as the printer does not offer those types. The
# 4 x 6 in tests must run, and every job the suite prints must complete.
#
#   conformance_test.sh APP ...
APP=$1
. "$(dirname "$0")/app_lib.sh"
suite=/usr/share/cups/ipptool
[ -f "$suite/ipp-everywhere.test" ] || { echo "SKIP: $suite/ipp-everywhere.test is missing (cups-ipp-utils)"; exit $SKIP; }

# Subtest name | the only attribute its failure may name | why.
known_exceptions=(
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|overrides-supported|PAPPL 1.3.1 does not implement the overrides job attribute, so it never reports overrides-supported"
)

command -v gs >/dev/null 2>&1 || { echo "SKIP: gs is not installed (scripts/setup-deps installs it)"; exit $SKIP; }

# The suite beside its samples.
copy=$tree/suite
samples=$copy/pwg-raster-samples-300dpi/srgb-8
mkdir -p "$samples"
cp "$suite"/*.test "$copy/"
# sample NAME WIDTH-PT HEIGHT-PT PAGES
sample() {
  printf '<< /PageSize [%s %s] >> setpagedevice\n1 1 %s { pop 1 0.5 0 setrgbcolor 0 0 %s %s rectfill\n0 0 1 setrgbcolor 0 0 %s %s rectfill showpage } for\n' \
    "$2" "$3" "$4" "$2" "$3" "$(( $2 / 2 ))" "$(( $3 / 2 ))" >"$tree/$1.ps"
  gs -q -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r300 -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
    -sOutputFile="$samples/$1-srgb-8-300dpi.pwg" "$tree/$1.ps" || { echo "FAIL: gs made no $1 sample"; exit 1; }
}
sample color.jpg-4x6 288 432 1
sample document-letter 612 792 3
sample document-a4 595 842 3
sample onepage-letter 612 792 1
sample onepage-a4 595 842 1
sed -n 's/^[[:space:]]*FILE \(pwg-raster-samples-[^ ]*\)/\1/p' "$copy/ipp-everywhere.test" | sort -u | while read -r f; do
  [ -e "$copy/$f" ] && continue
  mkdir -p "$copy/$(dirname "$f")"
  doc=$(basename "$f"); doc=${doc%%-black-1*}; doc=${doc%%-cmyk-8*}; doc=${doc%%-sgray-8*}; doc=${doc%%-srgb-*}
  ln -s "$samples/$doc-srgb-8-300dpi.pwg" "$copy/$f"
done
# The photo ipp-1.1.test prints (Print-Job, Send-Document).
printf '%s\n' '<< /PageSize [288 432] >> setpagedevice 1 0.5 0 setrgbcolor 0 0 288 432 rectfill showpage' >"$tree/photo.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r300 -sOutputFile="$copy/photo.jpg" "$tree/photo.ps"
suite=$copy

pa_start
pa_add_printer V93m "v93memu:/?record=$tree/rec" || { echo "FAIL: add printer"; exit 1; }
uri=$(printer_uri V93m)
# ipp-1.1.test expects printer-up-time above 0, which PAPPL counts in whole
# seconds from the printer's creation.
sleep 1.5

# ipptool prints a failed subtest as "NAME [FAIL]" followed by its
# EXPECTED/GOT lines.
check_run() {
  local script=$1 out="$tree/$(basename "$1").out"
  # -I: go on after a failed subtest (the known exception comes first).
  (cd "$suite" && ipptool -I -t -V 2.0 -f photo.jpg "$uri" "$script") >"$out" 2>&1
  local passed failed_names name ex allowed expected
  passed=$(grep -c '\[PASS\]' "$out")
  note "$script: $passed subtests passed"
  [ "$passed" -gt 0 ] || fail "$script ran no subtest"
  while IFS= read -r name; do
    allowed=""
    for ex in "${known_exceptions[@]}"; do
      if [ "${ex%%|*}" = "$name" ]; then allowed=$ex; fi
    done
    if [ -z "$allowed" ]; then
      fail "$script: $name"
      sed -n "/$(printf '%s' "$name" | sed 's/[][\/.*^$]/\\&/g') *\[FAIL\]/,/\[\(PASS\|FAIL\|SKIP\)\]/p" "$out" | sed -n '2,12p'
      continue
    fi
    local attr=${allowed#*|}; attr=${attr%%|*}
    expected=$(sed -n "/$(printf '%s' "$name" | sed 's/[][\/.*^$]/\\&/g') *\[FAIL\]/,/\[\(PASS\|FAIL\|SKIP\)\]/p" "$out" |
               grep -E 'EXPECTED|GOT' | grep -v "$attr")
    if [ -n "$expected" ]; then
      fail "$script: $name fails for more than its known reason: $expected"
    else
      note "known PAPPL 1.3.1 exception: $name (${allowed##*|})"
    fi
  done < <(sed -n 's/^ *\(.*[^ ]\) *\[FAIL\]$/\1/p' "$out")
}

check_run ipp-everywhere.test
out=$tree/ipp-everywhere.test.out
for t in "Print color.jpg-4x6 @ 300dpi, srgb-8" "Print color.jpg-4x6 @ 300dpi, srgb-8, deflate" \
         "Print color.jpg-4x6 @ 300dpi, srgb-8, gzip"; do
  grep -q "^ *$t *\[PASS\]" "$out" && pass "$t ran and passed" || fail "$t: $(grep "^ *$t *\[" "$out" || echo 'not run')"
done
# Every job the suite printed completed. ipp-1.1.test also makes jobs that
# never get a document (Create-Job followed by a refused Send-Document or
# a bad URI): PAPPL aborts those without processing them
# (no time-at-processing), and they are only counted.
printed=$(grep -c '^ *Print .*\[PASS\]' "$out")
note "ipp-everywhere.test printed $printed raster samples (the others are of types or resolutions this printer does not take)"
# The 4 x 6 in photo, the letter and the A4 document, each plain, deflate
# and gzip.
[ "$printed" -eq 9 ] || fail "ipp-everywhere.test printed $printed samples, not 9"
j=1
never=0
while [ -n "$(pa_job_attr V93m "$j" job-state)" ]; do
  state=$(pa_wait_job V93m "$j" 120)
  processed=$(pa_job_attr V93m "$j" time-at-processing)
  if [ "$state" = completed ]; then
    :
  elif [ "$state" = canceled ]; then
    note "job $j was cancelled by the suite"
  elif ! [[ "$processed" =~ ^[0-9]+$ ]]; then
    never=$((never + 1))
  else
    fail "job $j ended $state: $(pa_job_attr V93m "$j" job-state-message)"
  fi
  j=$((j + 1))
done
note "$never job(s) of the suite never got a document"
pass "every job of the suite that was processed completed ($((j - 1)) jobs)"
check_run get-printer-attributes.test
pa_finish
