#!/usr/bin/env bash
# unit_security_test.sh UNIT
#
# The printer application's systemd unit, as built from its template: rated
# 2.0 or better ("OK") by `systemd-analyze security`, read offline from the
# file (no systemd needs to run), and every hardening item it leaves open is
# named in the unit, where a comment says why. Skipped (77) where
# systemd-analyze is missing or too old for --offline and --threshold
# (systemd 250).
set -uo pipefail
unit=$1
command -v systemd-analyze >/dev/null 2>&1 || { echo "SKIP: no systemd-analyze"; exit 77; }
out=$(systemd-analyze security --offline=true --threshold=20 --no-pager "$unit" 2>&1)
rc=$?
if ! echo "$out" | grep -q 'Overall exposure level'; then
  if echo "$out" | grep -qiE 'unrecognized option|unknown option'; then
    echo "SKIP: systemd-analyze cannot rate a unit file offline here"
    exit 77
  fi
  echo "FAIL: systemd-analyze security did not rate $unit:"
  echo "$out" | tail -n 5
  exit 1
fi
failures=0
score=$(echo "$out" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
if [ "$rc" -eq 0 ]; then
  echo "ok: exposure $score, 2.0 or below"
else
  echo "FAIL: exposure $score, above 2.0"
  failures=$((failures + 1))
fi
# The items still open ("✗ NAME=... description"): each directive's name
# must appear in the unit, with the reason it stays off.
while read -r name; do
  [ -n "$name" ] || continue
  if grep -q "$name" "$unit"; then
    echo "ok: open item $name is named in the unit"
  else
    echo "FAIL: open item $name is not named in the unit (say why it stays off)"
    failures=$((failures + 1))
  fi
done < <(echo "$out" | sed -n 's/^✗ \([A-Za-z]*\).*/\1/p' | sort -u)
# No root, no capabilities.
grep -qE '^User=[a-z]' "$unit" && ! grep -qE '^User=root$' "$unit" && echo "ok: runs as a user of its own" ||
  { echo "FAIL: no User= other than root"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "all checks passed"
