#!/bin/sh
# Lays out the release in DIST, every file as its user downloads it: the
# .deb, the Windows zip, the FreeDOS package, a floppy image, the page, the
# source, and SHA256SUMS of them all.
#   sh release/make-dist.sh SOURCE_DIR DIST VERSION LINUX_BUILD VANTO.EXE \
#     VANTO.COM VANTO.HTML BOOT_CODE
# LINUX_BUILD is a build folder of the default preset; CPack (the program
# named by $CPACK, or cpack) packs it. BOOT_CODE is the floppy's boot
# sector code, release/boot-sector.s assembled.
# Every time stamp is the commit's (or SOURCE_DATE_EPOCH's, when given),
# and every list of entries has a fixed order, so that two builds of one
# commit give the same bytes wherever and whenever they run, from a git
# checkout or from the source archive.
# The source archive is made by git archive in a checkout; from an unpacked
# archive it cannot be made again, and is left out unless $SOURCE_TARBALL
# names the archive the sources came from, which is then shipped as it is.
# DIST is laid out beside itself and put in place whole: a failed run
# leaves no DIST, never one with a part of a file.
set -eu
source_dir=$1 dist=$2 version=$3 linux=$4 exe=$5 com=$6 page=$7 boot_code=$8
here=$source_dir/release

SOURCE_DATE_EPOCH=$(sh "$here/source-date.sh" "$source_dir")
# CPack and mtools take SOURCE_DATE_EPOCH, zip stores local time: UTC.
# CPack gives the .deb's members the modes that the umask leaves.
export SOURCE_DATE_EPOCH TZ=UTC0 LC_ALL=C
umask 022

stage=$dist.stage
final=$dist
dist=$stage/dist
rm -rf "$final" "$stage"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"

# crlf IN OUT: a text with LF line ends as DOS and Windows want it.
crlf() {
  sed 's/\r*$/\r/' "$1" >"$2"
}

# Files and folders get the commit's time and modes that do not hang on
# the umask of the machine that builds.
settle() {
  find "$1" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# zip_tree ZIP DIR ENTRY...: the entries of DIR in the order given, folders
# with a trailing slash; no extra fields (-X), so only the DOS time is kept.
zip_tree() {
  out=$1 tree=$2
  shift 2
  rm -f "$out"
  (cd "$tree" && zip -X -9 -q "$out" "$@")
}

deb() {
  rm -rf "$linux/package"
  "${CPACK:-cpack}" -G DEB --config "$linux/CPackConfig.cmake" \
    -B "$linux/package" >&2
  cp "$linux/package/vanto_${version}_amd64.deb" "$dist/"
}

windows_zip() {
  tree=$stage/windows
  mkdir -p "$tree"
  cp "$exe" "$tree/vanto.exe"
  crlf "$here/readme-windows.txt" "$tree/README.TXT"
  crlf "$source_dir/LICENSE" "$tree/LICENSE.TXT"
  settle "$tree"
  zip_tree "$dist/vanto-$version-windows.zip" "$tree" \
    vanto.exe README.TXT LICENSE.TXT
}

# The layout FreeDOS's package tools install from: APPINFO\, BIN\, DOC\.
dos_zip() {
  tree=$stage/dos
  mkdir -p "$tree/APPINFO" "$tree/BIN" "$tree/DOC/VANTO"
  date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
  sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$date/g" "$here/VANTO.LSM.in" \
    >"$stage/VANTO.LSM"
  crlf "$stage/VANTO.LSM" "$tree/APPINFO/VANTO.LSM"
  cp "$com" "$tree/BIN/VANTO.COM"
  crlf "$here/readme-dos.txt" "$tree/DOC/VANTO/README.TXT"
  crlf "$source_dir/LICENSE" "$tree/DOC/VANTO/LICENSE.TXT"
  settle "$tree"
  zip_tree "$dist/vanto-$version-dos.zip" "$tree" \
    APPINFO/ APPINFO/VANTO.LSM BIN/ BIN/VANTO.COM \
    DOC/ DOC/VANTO/ DOC/VANTO/README.TXT DOC/VANTO/LICENSE.TXT
}

# A 1.44 MB FAT12 floppy with a fixed serial number. DOS takes a boot
# record's BPB as it stands only under an OEM name it knows (MS-DOS 4.00
# works one out of its own otherwise, right for this format but not for
# every one); mformat writes "MTOO....", DOS's FORMAT "MSDOS5.0".
# Booted, it shows the message of its own boot sector code, which fills
# the sector from offset 3EH, past the parameter block, to its end.
floppy() {
  image=$dist/vanto-$version-dos.img
  tree=$stage/floppy
  mkdir -p "$tree"
  cp "$com" "$tree/VANTO.COM"
  crlf "$here/readme-dos.txt" "$tree/README.TXT"
  crlf "$source_dir/LICENSE" "$tree/LICENSE.TXT"
  settle "$tree"
  rm -f "$image"
  mformat -C -i "$image" -f 1440 -v VANTO -N 56414e54 ::
  printf 'MSDOS5.0' | dd of="$image" bs=1 seek=3 conv=notrunc 2>/dev/null
  if [ "$(wc -c <"$boot_code")" -ne $((0x200 - 0x3e)) ]; then
    echo "make-dist: $boot_code is not the rest of a boot sector from 3EH" >&2
    exit 1
  fi
  # A short jump to 3EH, the one DOS's FORMAT writes.
  printf '\353\074\220' | dd of="$image" bs=1 conv=notrunc 2>/dev/null
  dd if="$boot_code" of="$image" bs=1 seek=$((0x3e)) conv=notrunc 2>/dev/null
  for file in VANTO.COM README.TXT LICENSE.TXT; do
    mcopy -m -i "$image" "$tree/$file" "::$file"
  done
}

# The source of the commit, as git keeps it; or the archive the sources
# came from, when it is named and is theirs (the same version and date).
source_tarball() {
  tarball=vanto-$version.tar.gz
  if [ -n "${SOURCE_TARBALL:-}" ]; then
    date=$(tar -xzOf "$SOURCE_TARBALL" "vanto-$version/release/source-date") || date=
    if [ "$date" != "$SOURCE_DATE_EPOCH" ]; then
      echo "make-dist: $SOURCE_TARBALL is not the source archive of VANTO" \
        "$version dated $SOURCE_DATE_EPOCH" >&2
      exit 1
    fi
    cp "$SOURCE_TARBALL" "$dist/$tarball"
  elif sh "$here/source-date.sh" --checkout "$source_dir"; then
    if [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
      echo "make-dist: the checkout has changes that are not committed: the" \
        "programs hold them, the source archive (the commit's) does not" >&2
    fi
    git -C "$source_dir" archive --format=tar.gz --prefix="vanto-$version/" \
      -o "$dist/$tarball" HEAD
  else
    echo "make-dist: $source_dir is no git checkout, so $tarball cannot be" \
      "made again here; the release leaves it out (configure with" \
      "-DVANTO_SOURCE_TARBALL=FILE to ship the archive these sources came from)" >&2
  fi
}

# In the form that `sha256sum -c SHA256SUMS` checks.
checksums() {
  (cd "$dist" && sha256sum -- * >"$stage/SHA256SUMS")
  mv "$stage/SHA256SUMS" "$dist/SHA256SUMS"
}

deb
windows_zip
dos_zip
floppy
cp "$page" "$dist/vanto.html"
source_tarball
checksums
mv "$dist" "$final"
ls "$final" >&2
