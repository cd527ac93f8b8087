#!/bin/sh
# The shipped documents against one table, docs/facts.txt: README.md, the
# manual page, the DOS package's README.TXT (the floppy's is the same
# file, as the contents test checks), the Windows zip's README.TXT and
# VANTO.LSM list the same exit statuses with the same causes, state each
# platform's limits the same way, and quote the sizes that the built
# artifacts have; they, docs/page.md and the page's own text name every
# form of file the page reads.
. "$(dirname "$0")/checks.sh"

facts=$source_dir/docs/facts.txt
build=$dist/..
unzip -q "$dist/vanto-$version-dos.zip" -d "$work/dos-zip"
unzip -q "$dist/vanto-$version-windows.zip" -d "$work/windows-zip"

# The documents as plain text, one line each, blanks squeezed: the
# Markdown's code marks and the manual page's macros taken out.
text_dir=$work/text
mkdir -p "$text_dir/dos" "$text_dir/windows"
flatten() {
  tr -d '\r' | tr '\n\t' '  ' | tr -s ' '
}
roff_text() {
  sed -e '/^\.\\"/d' -e 's/^\.[A-Z][A-Z]* *$//' \
    -e 's/^\.\(IR\|RI\|BR\|RB\|IB\|BI\) \(.*\)$/\2/' -e '/^\.\(IR\|RI\|BR\|RB\|IB\|BI\) /!s/^\.[A-Z][A-Z]* //' \
    -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\(lq/"/g' -e 's/\\(rq/"/g' -e 's/\\&//g' "$1"
}
tr -d '`*' <"$source_dir/README.md" | flatten >"$text_dir/README.md"
roff_text "$source_dir/docs/vanto.1" | flatten >"$text_dir/vanto.1"
flatten <"$work/dos-zip/DOC/VANTO/README.TXT" >"$text_dir/dos/README.TXT"
flatten <"$work/windows-zip/README.TXT" >"$text_dir/windows/README.TXT"
flatten <"$work/dos-zip/APPINFO/VANTO.LSM" >"$text_dir/VANTO.LSM"
tr -d '`*' <"$source_dir/docs/page.md" | flatten >"$text_dir/page.md"
# The page's text without its tags and with its few entities as text; its
# style sheet and script name no form of file.
sed -e 's/<[^>]*>//g' -e 's/&nbsp;/ /g' -e 's/&ndash;/-/g' -e 's/&amp;/\&/g' \
  "$source_dir/src/web/page.html" | flatten >"$text_dir/page.html"

# statuses NAME: the exit statuses NAME lists, one line each, the code and
# then what the entry says (README's "by the signal" row is 130's).
statuses() {
  case $1 in
    README.md)
      tr -d '`*' <"$source_dir/README.md" |
        sed -n 's/^| \([0-9][0-9]*\|by the signal\) |\(.*\)$/\1 \2/p' |
        sed 's/^by the signal/130/' ;;
    vanto.1)
      awk '
        /^\.SH/ { inside = ($0 ~ /EXIT STATUS/); next }
        !inside || /^\.(PP|RS|RE)/ { next }
        /^\.TP/ { tag = 1; next }
        tag { if (code != "") print code, entry; code = $2; entry = ""; tag = 0; next }
        { sub(/^\.[A-Z]+ +/, ""); gsub(/\\-/, "-"); gsub(/\\e/, "\\"); entry = entry " " $0 }
        END { if (code != "") print code, entry }' "$source_dir/docs/vanto.1" ;;
    */README.TXT)
      tr -d '\r' <"$work/${1%%/*}-zip/$(if [ "${1%%/*}" = dos ]; then echo DOC/VANTO/; fi)README.TXT" | awk '
        /(ERRORLEVEL|Exit status):$/ { inside = 1; next }
        inside && /^$/ { if (code != "") print code, entry; code = ""; if (seen) exit; next }
        inside && /^ *[0-9]+  / { if (code != "") print code, entry; code = $1; seen = 1
                                  sub(/^ *[0-9]+ +/, ""); entry = $0; next }
        inside && code != "" { entry = entry " " $0 }
        END { if (code != "") print code, entry }' ;;
  esac | tr -s ' '
}

# A failure found inside a pipeline, whose loop runs in a subshell: written
# to standard output, which goes to $work/failures, and counted at the end.
fault() {
  echo "FAIL $*"
}

# Each row of the table, its fields without the blanks around them.
rows() {
  grep "^$1 |" "$facts" | sed -e "s/^$1 | //" -e 's/ *| */|/g'
}

documents=$(rows document | cut -d '|' -f 1)
for name in $documents; do
  platforms=$(rows document | grep "^$name|" | cut -d '|' -f 2)
  [ -n "$platforms" ] || continue
  statuses "$name" >"$work/statuses"
  listed=$(cut -d ' ' -f 1 "$work/statuses" | sort -nu | tr '\n' ' ')
  wanted=$(rows status | while IFS='|' read -r code on; do
      for platform in $platforms; do
        case " $on " in *" $platform "*) echo "$code"; break ;; esac
      done
    done | sort -nu | tr '\n' ' ')
  [ "$listed" = "$wanted" ] || fail "$name lists the statuses $listed, not $wanted"
  rows cause | while IFS='|' read -r code words names; do
    if grep -v "^$code " "$work/statuses" | grep -qF -- "$words"; then
      fault "$name gives \"$words\" under another status than $code:" \
        "$(grep -v "^$code " "$work/statuses" | grep -F -- "$words" | cut -c 1-100)"
    fi
    case " $names " in
      *" $name "*) grep "^$code " "$work/statuses" | grep -qF -- "$words" ||
        fault "$name does not give \"$words\" under $code" ;;
    esac
  done >>"$work/failures"
done

rows claim | while IFS='|' read -r pattern claim names; do
  for name in $names; do
    found=$(grep -oE -- "$pattern" "$text_dir/$name" | sort -u)
    [ -n "$found" ] || fault "$name says nothing that matches \"$pattern\""
    echo "$found" | grep -vxF -- "$claim" | while read -r other; do
      [ -z "$other" ] || fault "$name says \"$other\", where the table says \"$claim\""
    done
  done
done >>"$work/failures"

rows reads | while IFS='|' read -r pattern forms names; do
  for name in $names; do
    found=$(grep -oE -- "$pattern" "$text_dir/$name" | sort -u)
    [ -n "$found" ] || fault "$name says nothing that matches \"$pattern\""
    echo "$found" | while read -r passage; do
      [ -n "$passage" ] || continue
      echo "$forms" | tr ',' '\n' | sed 's/^ *//' | while read -r form; do
        case $passage in
          *"$form"*) ;;
          *) fault "$name: \"$passage\" does not name $form" ;;
        esac
      done
    done
  done
done >>"$work/failures"

# size_of ARTIFACT: its size in bytes, as built.
size_of() {
  case $1 in
    VANTO.COM) wc -c <"$work/dos-zip/BIN/VANTO.COM" ;;
    vanto.exe) wc -c <"$work/windows-zip/vanto.exe" ;;
    vanto.html) wc -c <"$dist/vanto.html" ;;
    dos-memory)
      printf '%d\n' "0x$(nm "$build/dos/src/dos/VANTO.ELF" | awk '$3 == "__stack_floor" { print $1 }')" ;;
  esac
}
rows size | while IFS='|' read -r artifact pattern names; do
  size=$(size_of "$artifact" | tr -d ' ')
  [ -n "$size" ] || { fault "no size for $artifact"; continue; }
  for name in $names; do
    match=$(grep -oE -- "$pattern" "$text_dir/$name" | head -n 1)
    [ -n "$match" ] || { fault "$name quotes no size of $artifact (\"$pattern\")"; continue; }
    for bytes in $(echo "$match" | grep -oE '[0-9,]+ bytes' | tr -d ', ' | sed 's/bytes//'); do
      [ "$bytes" -eq "$size" ] || fault "$name: \"$match\", but $artifact is $size bytes"
    done
    for kb in $(echo "$match" | grep -oE 'under [0-9]+ KB' | grep -oE '[0-9]+'); do
      [ "$size" -lt $((kb * 1024)) ] || fault "$name: \"$match\", but $artifact is $size bytes"
    done
    for kb in $(echo "$match" | grep -oE 'about [0-9]+ KB' | grep -oE '[0-9]+'); do
      [ $(((size + 512) / 1024)) -eq "$kb" ] || fault "$name: \"$match\", but $artifact is $size bytes"
    done
  done
done >>"$work/failures"

# The loops ran in pipelines, whose failures were counted in subshells.
touch "$work/failures"
if [ -s "$work/failures" ]; then
  cat "$work/failures" >&2
  failures=$((failures + $(wc -l <"$work/failures")))
fi
finish
