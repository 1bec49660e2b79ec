#!/usr/bin/env bash
# Checks the Debian package as a user's machine and a Debian maintainer would
# see it: lintian, its control data and files, the desktop entry and the
# manual pages, and the installed programs run from a folder the package was
# unpacked into.
#
#   bash scripts/test-package.sh              (builds the native package first)
#   bash scripts/test-package.sh FILE.deb     (a package already built)
#
# A package for another architecture (arm64) has its programs run under
# qemu's user mode; the programs they start themselves are run by the
# kernel through binfmt_misc (scripts/test-arm64.sh sets that up).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ge 1 ]; then deb=$1; else deb=$(bash scripts/package.sh); fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

version=$(sed -n 's/^project(fluvert VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "fluvert_${version}_${arch}.deb" ] ||
  fail "$deb is not named for version $version and architecture $arch"
run=()
case $arch in
  "$(dpkg --print-architecture)") ;;
  arm64) run=(qemu-aarch64-static -L /) ;;
  *) fail "no way to run programs for $arch here" ;;
esac
multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)

# Errors and warnings fail; lintian's own list of what it saw goes to the log.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >&2 ||
  fail "lintian does not accept $(basename "$deb")"

info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
grep -q "libqt6widgets6" <<<"$depends" || fail "Depends lacks the Qt Widgets library: $depends"
# The broker and the browser are optional tools; the MQTT client library
# (libmosquitto1) is the program's own.
if grep -Eq "(^|, )(mosquitto|chromium)( |,|$)" <<<"$depends"; then fail "optional tools in Depends: $depends"; fi
# libcurl is opened by name at the first phone alert, so no ELF file names it.
grep -Eq "(^|, )libcurl4( |,|$)" <<<"$depends" || fail "Depends lacks libcurl4: $depends"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/fluvert ./usr/bin/fluvert-column ./usr/bin/fluvert-demo \
  ./usr/share/fluvert/demo-prepare.sh ./usr/share/fluvert/demo-run.sh \
  ./usr/share/applications/fluvert.desktop \
  ./usr/share/icons/hicolor/scalable/apps/fluvert.svg \
  ./usr/share/icons/hicolor/64x64/apps/fluvert.png \
  ./usr/share/man/man1/fluvert.1.gz ./usr/share/man/man1/fluvert-column.1.gz \
  ./usr/share/man/man1/fluvert-demo.1.gz ./usr/share/doc/fluvert/README.md.gz \
  ./usr/share/doc/fluvert/changelog.gz ./usr/share/doc/fluvert/copyright \
  ./usr/bin/fluvert-modbus-relay ./usr/share/man/man1/fluvert-modbus-relay.1.gz \
  ./usr/lib/systemd/system/fluvert.service ./usr/share/doc/fluvert/docs/headless.md.gz \
  ./usr/bin/fluvert-logger ./usr/share/man/man1/fluvert-logger.1.gz \
  ./usr/lib/fluvert/fluvert-sound.so ./usr/lib/fluvert/fluvert-web.so; do
  grep -qxF "$f" <<<"$files" || fail "$f is not in the package"
done

root=$work/root
dpkg -x "$deb" "$root"
# The changelog's latest entry is this version.
latest=$(zcat "$root/usr/share/doc/fluvert/changelog.gz" | sed -n '1s/^fluvert (\([^)]*\)).*/\1/p')
[ "$latest" = "$version" ] || fail "the changelog's latest entry is ${latest:-missing}, not $version"

# Every program is built for the package's architecture, and Depends names
# the package of every library it links, as that architecture has it.
case $arch in
  amd64) machine="x86-64" ;;
  arm64) machine="ARM aarch64" ;;
esac
# The package names in Depends, one a line, without versions.
depends_names=$(sed -E 's/ \([^)]*\)//g; s/ *[,|] */\n/g' <<<"$depends")
programs=0
while IFS= read -r -d '' f; do
  type=$(file -b "$f")
  case $type in ELF*) ;; *) continue ;; esac
  programs=$((programs + 1))
  grep -qF "$machine" <<<"$type" || fail "${f#"$root"} is not built for $arch: $type"
  for lib in $(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # dpkg knows a library by the folder its package put it in.
    owner=
    for dir in /usr/lib/$multiarch /lib/$multiarch; do
      owner=$(dpkg -S "$dir/$lib" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "${f#"$root"} links $lib, which no installed package holds for $arch"
    grep -qxF "$owner" <<<"$depends_names" ||
      fail "${f#"$root"} links $lib of $owner, which Depends lacks: $depends"
  done
done < <(find "$root/usr/bin" "$root/usr/lib/fluvert" -type f -print0)
[ "$programs" -gt 0 ] || fail "no programs in the package"
# What most runs never use is loaded when first used, not at every start:
# the phone alerts' libcurl, MQTT's libmosquitto, the sound's Qt Multimedia,
# the web page's Qt Network and Qt WebSockets.
for lib in $(readelf -d "$root/usr/bin/fluvert" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case $lib in
    libcurl* | libmosquitto* | libQt6Multimedia* | libQt6Network* | libQt6WebSockets*)
      fail "/usr/bin/fluvert links $lib at its start" ;;
  esac
done

desktop-file-validate "$root/usr/share/applications/fluvert.desktop"
for page in "$root"/usr/share/man/man*/*.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# The service: a unit systemd accepts, headless in a folder of its own,
# restarted on failure, and off until its owner enables it.
unit=$root/usr/lib/systemd/system/fluvert.service
for line in "ExecStart=/usr/bin/fluvert --headless" "Restart=on-failure" "User=fluvert" \
  "WorkingDirectory=/var/lib/fluvert" "StateDirectory=fluvert" "WantedBy=multi-user.target"; do
  grep -qxF "$line" "$unit" || fail "fluvert.service lacks $line"
done
if grep -q "systemd/system/.*\.wants/" <<<"$files"; then fail "the package enables the service"; fi
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "no $script"
  sh -n "$work/control/$script" || fail "$script does not parse"
done
if grep -v '^[[:space:]]*#' "$work/control/postinst" |
  grep -Eq "systemctl (enable|start|restart)|deb-systemd-invoke"; then
  fail "postinst enables or starts the service"
fi
# systemd-analyze looks for the program where the unit names it; the copy
# names the unpacked one and is otherwise the same.
mkdir "$work/unit"
sed "s#^ExecStart=/usr/bin/fluvert #ExecStart=$root/usr/bin/fluvert #" "$unit" >"$work/unit/fluvert.service"
systemd-analyze verify --man=no "$work/unit/fluvert.service" 2>"$work/verify.err" ||
  fail "systemd-analyze verify: $(cat "$work/verify.err")"
[ ! -s "$work/verify.err" ] || fail "systemd-analyze verify: $(cat "$work/verify.err")"

bin=$root/usr/bin
out=$("${run[@]}" "$bin/fluvert" --version)
[ "$out" = "fluvert $version" ] || fail "--version: $out"
help=$("${run[@]}" "$bin/fluvert" --help)
# Every option --help lists is in the manual page.
page=$(zcat "$root/usr/share/man/man1/fluvert.1.gz" | sed 's/\\-/-/g')
for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
  grep -qF -- "$option" <<<"$page" || fail "fluvert.1 does not describe $option"
done
"${run[@]}" "$bin/fluvert-column" --help >/dev/null
[ "$("${run[@]}" "$bin/fluvert-logger" --version)" = "fluvert-logger $version" ] ||
  fail "fluvert-logger --version: $("${run[@]}" "$bin/fluvert-logger" --version)"
logger_page=$(zcat "$root/usr/share/man/man1/fluvert-logger.1.gz" | sed 's/\\-/-/g')
for option in $("${run[@]}" "$bin/fluvert-logger" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "$option" <<<"$logger_page" || fail "fluvert-logger.1 does not describe $option"
done
"${run[@]}" "$bin/fluvert-modbus-relay" --help >/dev/null

# The temperature logger finds the sensors of a 1-Wire bus (a tree of our
# own in the kernel's form) and lists each by its ROM code.
sensor=$work/w1/28-0316a2797dff
mkdir -p "$sensor"
printf '72 01 4b 46 7f ff 0e 10 57 : crc=57 YES\n72 01 4b 46 7f ff 0e 10 57 t=23125\n' >"$sensor/w1_slave"
echo 23125 >"$sensor/temperature"
listed=$(timeout 60 "${run[@]}" "$bin/fluvert-logger" --list --w1 "$work/w1" 2>&1) ||
  fail "fluvert-logger --list: $listed"
grep -qF 28-0316a2797dff <<<"$listed" || fail "fluvert-logger --list does not show the sensor: $listed"

# The installed program works in the folder it is started in.
mkdir "$work/empty"
(cd "$work/empty" && FLUVERT_QUIT_AFTER_SHOW=1 QT_QPA_PLATFORM=offscreen \
  timeout 60 "${run[@]}" "$bin/fluvert" --port=none 2>"$work/start.err") || fail "start: $(cat "$work/start.err")"
[ -f "$work/empty/mytunes.log" ] || fail "no mytunes.log in the folder it was started in"
# Without a window it needs no display at all.
mkdir "$work/headless"
(cd "$work/headless" && FLUVERT_QUIT_AFTER_SHOW=1 timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY \
  -u QT_QPA_PLATFORM "$bin/fluvert" --headless --port=none 2>"$work/headless.err") ||
  fail "headless start: $(cat "$work/headless.err")"
[ -f "$work/headless/mytunes.log" ] || fail "headless: no mytunes.log in its folder"
# --web loads the installed page module and serves the page.
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
(cd "$work/headless" && exec "${run[@]}" "$bin/fluvert" --headless --port=none --web "127.0.0.1:$port" \
  2>"$work/web.err") &
web_pid=$!
# (Up to a minute: an arm64 program starts slowly under qemu.)
page=
for _ in $(seq 300); do
  page=$({ exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null &&
    printf 'GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$port" >&3 &&
    timeout 10 cat <&3) && break
  kill -0 "$web_pid" 2>/dev/null || break
  sleep 0.2
done
kill -TERM "$web_pid" 2>/dev/null || true
wait "$web_pid" 2>/dev/null || true
grep -q '"controls"' <<<"$page" || fail "--web serves no status: ${page:-nothing}; $(cat "$work/web.err")"

# The demo prepares its folder under the user's home; its --help starts nothing.
export HOME=$work/home
mkdir -p "$HOME"
"$bin/fluvert-demo" --help | grep -q "^Usage: fluvert-demo" || fail "fluvert-demo --help prints no usage"
[ ! -e "$HOME/fluvert-demo" ] || fail "fluvert-demo --help prepared the demo folder"
# The menu entry works in the user's own folder, made at its first start.
grep -qx "Exec=fluvert --user-folder" "$root/usr/share/applications/fluvert.desktop" ||
  fail "the menu entry does not start in the user's folder"
(cd / && FLUVERT_QUIT_AFTER_SHOW=1 QT_QPA_PLATFORM=offscreen timeout 60 "${run[@]}" "$bin/fluvert" --port=none \
  --user-folder 2>"$work/user.err") || fail "--user-folder: $(cat "$work/user.err")"
[ -f "$HOME/Fluvert/mytunes.log" ] || fail "--user-folder made no ~/Fluvert/mytunes.log"
FLUVERT_QUIT_AFTER_SHOW=1 QT_QPA_PLATFORM=offscreen timeout 120 "$bin/fluvert-demo" \
  >"$work/demo.out" 2>&1 || fail "fluvert-demo: $(cat "$work/demo.out")"
[ -f "$HOME/fluvert-demo/mytunes.log" ] && [ -x "$HOME/fluvert-demo/tempkeeper" ] ||
  fail "the demo folder was not prepared under the home"
grep -q "$root/usr/bin/fluvert-column" "$HOME/fluvert-demo/tempkeeper" ||
  fail "the demo's logger does not start the installed simulator"

echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) kB, Depends: $depends"
