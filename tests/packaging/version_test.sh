#!/usr/bin/env bash
# version_test.sh VERSION CHANGELOG APP PAGE...
#
# VERSION is CMake's project() version. Checks that the newest entry of
# debian/changelog is that version (its upstream part: no epoch, no Debian
# revision), that every man page's title line shows it, and that APP (when
# not empty) prints it for --version.
set -uo pipefail
version=$1 changelog=$2 app=$3
shift 3
rc=0

# The first line of the newest entry: "source (version) distribution; ...".
entry=$(sed -n '1{s/^[^ ]* (\([^)]*\)).*/\1/p;q}' "$changelog")
upstream=${entry#*:}
upstream=${upstream%-*}
if [ -z "$entry" ]; then
  echo "FAIL: no version in the first line of $changelog"
  rc=1
elif [ "$upstream" != "$version" ]; then
  echo "FAIL: $changelog names $entry; CMakeLists.txt's project() is $version: change both together"
  rc=1
else
  echo "ok: $changelog names $entry, project() $version"
fi

for page in "$@"; do
  th=$(grep -m 1 '^\.TH ' "$page")
  if [[ "$th" == *" $version\""* ]]; then
    echo "ok: ${page##*/} shows $version"
  else
    echo "FAIL: ${page##*/}'s title line does not show $version: $th"
    rc=1
  fi
done

if [ -n "$app" ]; then
  shown=$("$app" --version 2>&1)
  if [ "$shown" = "$version" ]; then
    echo "ok: ${app##*/} --version prints $version"
  else
    echo "FAIL: ${app##*/} --version prints '$shown', not $version"
    rc=1
  fi
fi
exit $rc
