#!/bin/sh
# The .deb on a bare Debian root (the essential packages only, made by
# mmdebstrap from Debian's archive): installed with dpkg, run on the sample
# from the PATH in a scratch folder; its page installed as the release's;
# the manual page's examples run as they are written (a stand-in xdg-open
# takes the page); then purged, leaving none of its files and folders
# behind.
. "$(dirname "$0")/checks.sh"

deb=vanto_${version}_amd64.deb
report_for 0 | tr -d '\r' >"$work/report.0"
cat >"$work/inside.sh" <<INSIDE
set -eu
dpkg -i /tmp/$deb >&2
dpkg -L vanto >/tmp/installed.txt
test "\$(command -v vanto)" = /usr/bin/vanto
for file in /usr/share/man/man1/vanto.1.gz /usr/share/doc/vanto/copyright \
    /usr/share/doc/vanto/changelog.gz; do
  test -f "\$file" || { echo "no \$file" >&2; exit 1; }
done
mkdir /tmp/run && cp /tmp/MODELA.III /tmp/run/
(cd /tmp/run && vanto >/tmp/report.txt)
cmp /tmp/run/TRS80.ROM /tmp/sample.rom
cmp /tmp/report.txt /tmp/report.0
cmp /usr/share/vanto/vanto.html /tmp/vanto.html
mkdir /root/emu /tmp/bin && cp /tmp/MODELA.III /root/emu/
printf '#!/bin/sh\ntest -f "\$1" && echo "\$1" >>/tmp/opened\n' >/tmp/bin/xdg-open
chmod +x /tmp/bin/xdg-open
zcat /usr/share/man/man1/vanto.1.gz |
  awk '/^\.EE/ { on = 0 } on { print >("/tmp/example." n) } /^\.EX/ { on = 1; n++ }'
for example in /tmp/example.*; do
  sed -i -e 's/\\\\-/-/g' -e 's/\\\\e/\\\\/g' "\$example"
  (cd /root && HOME=/root PATH=/tmp/bin:\$PATH sh -e "\$example" >/dev/null) ||
    { echo "the manual page's example failed: \$(cat "\$example")" >&2; exit 1; }
done
cmp /root/emu/TRS80.ROM /tmp/sample.rom
test "\$(cat /tmp/opened)" = /usr/share/vanto/vanto.html
dpkg --purge vanto >&2
# Of what it installed, only the folders other packages share may stay.
left=0
while read -r path; do
  case \$path in /. | /usr | /usr/bin | /usr/share | /usr/share/doc | /usr/share/man | /usr/share/man/man1) continue ;; esac
  if [ -e "\$path" ]; then echo "left after the purge: \$path" >&2; left=1; fi
done </tmp/installed.txt
exit \$left
INSIDE

# The hook's $1 is mmdebstrap's, the root it made.
# shellcheck disable=SC2016
mmdebstrap --variant=essential --quiet \
  --customize-hook="copy-in $dist/$deb $dist/vanto.html $sample $sample_rom $work/report.0 $work/inside.sh /tmp" \
  --customize-hook='chroot "$1" sh /tmp/inside.sh' \
  bookworm /dev/null >"$work/mmdebstrap.log" 2>&1 ||
  fail "in a bare Debian root: $(tail -n 20 "$work/mmdebstrap.log")"
finish
