#!/bin/sh
# The release's files and what each holds: the checksums, the names and
# layout inside the zips and the floppy, CR LF text, the FreeDOS package's
# LSM, and the source archive's tree.
. "$(dirname "$0")/checks.sh"

deb=vanto_${version}_amd64.deb
windows=vanto-$version-windows.zip
dos=vanto-$version-dos.zip
floppy=vanto-$version-dos.img
source=vanto-$version.tar.gz

# From a git checkout the release holds its source archive; from an
# unpacked archive, that archive only when it was given.
if sh "$source_dir/release/source-date.sh" --checkout "$source_dir" ||
    [ -f "$dist/$source" ]; then
  expected="SHA256SUMS $dos $floppy $windows $source vanto.html $deb"
else
  expected="SHA256SUMS $dos $floppy $windows vanto.html $deb"
fi
epoch=$(sh "$source_dir/release/source-date.sh" "$source_dir")
# ls: the release's names are its own, without blanks or newlines.
# shellcheck disable=SC2012,SC2010
listing=$(cd "$dist" && LC_ALL=C ls | tr '\n' ' ')
[ "$listing" = "$(echo "$expected" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')" ] ||
  fail "dist holds $listing"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) >&2 || fail "SHA256SUMS does not check"
summed=$(cut -c 67- "$dist/SHA256SUMS" | tr '\n' ' ')
# shellcheck disable=SC2010
[ "$summed" = "$(cd "$dist" && LC_ALL=C ls | grep -v '^SHA256SUMS$' | tr '\n' ' ')" ] ||
  fail "SHA256SUMS names $summed"

tr -d '\r' <"$source_dir/LICENSE" | sed 's/$/\r/' >"$work/LICENSE.TXT"

# The Windows zip: three files, the texts with CR LF.
[ "$(unzip -Z1 "$dist/$windows" | tr '\n' ' ')" = "vanto.exe README.TXT LICENSE.TXT " ] ||
  fail "$windows holds $(unzip -Z1 "$dist/$windows" | tr '\n' ' ')"
unzip -q "$dist/$windows" -d "$work/windows"
expect_crlf "$work/windows/README.TXT"
expect_same "$work/windows/LICENSE.TXT" "$work/LICENSE.TXT" "the Windows licence"
[ "$(head -c 2 "$work/windows/vanto.exe")" = MZ ] || fail "vanto.exe is no Windows program"

# The FreeDOS package: its layout, 8.3 names in capitals, CR LF texts.
dos_names="APPINFO/ APPINFO/VANTO.LSM BIN/ BIN/VANTO.COM DOC/ DOC/VANTO/ DOC/VANTO/README.TXT DOC/VANTO/LICENSE.TXT "
[ "$(unzip -Z1 "$dist/$dos" | tr '\n' ' ')" = "$dos_names" ] ||
  fail "$dos holds $(unzip -Z1 "$dist/$dos" | tr '\n' ' ')"
for name in $dos_names; do
  echo "$name" | tr '/' '\n' | grep -v '^$' |
    grep -qvE '^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$' && fail "$name is no 8.3 name"
done
unzip -q "$dist/$dos" -d "$work/dos"
lsm=$work/dos/APPINFO/VANTO.LSM
for text in "$lsm" "$work/dos/DOC/VANTO/README.TXT"; do expect_crlf "$text"; done
expect_same "$work/dos/DOC/VANTO/LICENSE.TXT" "$work/LICENSE.TXT" "the DOS licence"
tr -d '\r' <"$lsm" >"$work/lsm"
if [ "$(head -n 1 "$work/lsm")" != Begin3 ] || [ "$(tail -n 1 "$work/lsm")" != End ]; then
  fail "the LSM does not run from Begin3 to End"
fi
for field in Title Version Entered-date Description Keywords Author \
    Maintained-by Platforms Copying-policy; do
  grep -qE "^$field: +[^ ]" "$work/lsm" || fail "the LSM has no $field"
done
# A site is a URL, or a host and a path: a file name is none. VANTO has no
# site to name, nor an address for mail: the LSM and the changelog give
# none rather than one made up (the domains kept for examples, a host of
# no domain).
if grep -E '^Primary-site:' "$work/lsm" |
    grep -qvE '^Primary-site: +([a-z]+://[^ ]|[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+ +/)'; then
  fail "the LSM's $(grep -E '^Primary-site:' "$work/lsm") names no site"
fi
# The .deb's maintainers are the changelog's, named as its trailer does.
dpkg-deb --field "$dist/$deb" Maintainer >"$work/maintainer" ||
  fail "$deb has no Maintainer"
signed=$(sed -n 's/^ -- \(.*[^ ]\)  .*/\1/p' "$source_dir/docs/changelog" | head -n 1)
[ "$(cat "$work/maintainer")" = "$signed" ] ||
  fail "$deb is maintained by $(cat "$work/maintainer"), the changelog by $signed"
for text in "$work/lsm" "$source_dir/docs/changelog" "$work/maintainer"; do
  if grep -qE '@(([a-z0-9-]+\.)*example\.(org|com|net)|[a-z0-9-]*)>?( |$)|<>' "$text"; then
    fail "$text gives an address made up: $(grep -E '@|<>' "$text")"
  fi
done
grep -qE "^Version: +$version\$" "$work/lsm" || fail "the LSM's version is not $version"
entered=$(date -u -d "@$epoch" +%Y-%m-%d)
grep -qE "^Entered-date: +$entered\$" "$work/lsm" ||
  fail "the LSM's date is not the commit's, $entered"

# The floppy: a 1.44 MB FAT12 file system with the three files, the
# program the package's.
[ "$(wc -c <"$dist/$floppy")" -eq 1474560 ] || fail "$floppy is not 1.44 MB"
[ "$(dd if="$dist/$floppy" bs=1 skip=54 count=8 2>/dev/null)" = "FAT12   " ] ||
  fail "$floppy is not FAT12"
fsck.fat -n "$dist/$floppy" >"$work/fsck.txt" 2>&1 || fail "fsck.fat: $(cat "$work/fsck.txt")"
[ "$(mdir -b -i "$dist/$floppy" :: | tr '\n' ' ')" = "::/VANTO.COM ::/README.TXT ::/LICENSE.TXT " ] ||
  fail "$floppy holds $(mdir -b -i "$dist/$floppy" :: | tr '\n' ' ')"
mkdir "$work/floppy"
for file in VANTO.COM README.TXT LICENSE.TXT; do
  mcopy -n -i "$dist/$floppy" "::$file" "$work/floppy/$file"
done
expect_same "$work/floppy/VANTO.COM" "$work/dos/BIN/VANTO.COM" "the floppy's program"
expect_same "$work/floppy/README.TXT" "$work/dos/DOC/VANTO/README.TXT" "the floppy's README"
expect_same "$work/floppy/LICENSE.TXT" "$work/LICENSE.TXT" "the floppy's licence"

# The source: the commit's tree under vanto-VERSION/, test data and all,
# dated by the commit (or the tree these sources are, but for the build
# folder and the page's test tools, when they came from the archive).
if [ -f "$dist/$source" ]; then
  tar -tzf "$dist/$source" | grep -v '/$' | sed "s|^vanto-$version/||" |
    LC_ALL=C sort >"$work/source.txt"
  if sh "$source_dir/release/source-date.sh" --checkout "$source_dir"; then
    git -C "$source_dir" ls-tree -r --name-only HEAD
  else
    (cd "$source_dir" && find . \( -path ./build -o -path ./tests/web/node_modules \) -prune \
      -o ! -type d -print | cut -c 3-)
  fi | LC_ALL=C sort >"$work/tree.txt"
  cmp -s "$work/source.txt" "$work/tree.txt" ||
    fail "the source archive is not the commit's tree: $(diff "$work/tree.txt" "$work/source.txt" | head -n 5)"
  commit_time=$(env -u SOURCE_DATE_EPOCH sh "$source_dir/release/source-date.sh" "$source_dir")
  [ "$(tar -xzOf "$dist/$source" "vanto-$version/release/source-date")" = "$commit_time" ] ||
    fail "the source archive is not dated by its commit, $commit_time"
fi

# The page: one file, with its module in it.
grep -q '@VANTO_WASM_BASE64@' "$dist/vanto.html" && fail "the page has no module"
[ "$(wc -c <"$dist/vanto.html")" -lt 65536 ] || fail "the page is 64 KB or more"
finish
