#!/usr/bin/env bash
# Builds the libraries the Windows window program needs, for x86_64 mingw-w64,
# from Debian's own sources, once: Qt (Core, Gui, Widgets, shared), and
# libmosquitto, libmodbus and libcurl (static, libcurl for the phone
# alerts), and a copy of nlohmann-json's headers. Each lands in a cache folder
# outside the source tree whose name holds the Debian version and a hash of
# the build options and of the compiler, so a second run finds it and takes
# seconds, and a change of options builds beside the old one instead of over
# it. A build
# is installed into a temporary folder and renamed into place only when it
# finished: an interrupted run leaves no half library behind.
#
#   bash scripts/windows-deps.sh [qt] [mosquitto] [modbus] [curl] [json]   (all when none)
#
# Prints one line "name=folder" per library on stdout; everything else goes
# to stderr. The cache is ${FLUVERT_CACHE:-${XDG_CACHE_HOME:-~/.cache}/fluvert};
# FLUVERT_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=${FLUVERT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/fluvert}
jobs=${FLUVERT_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(qt mosquitto modbus curl json)
for w in "${wanted[@]}"; do
  case $w in qt | mosquitto | modbus | curl | json) ;; *) echo "unknown library '$w'" >&2; exit 2 ;; esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
apt_install() {
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" >&2
}

# The amd64 Qt tools (moc, rcc, uic) serve the cross build: they must be of
# the very version whose source is built.
apt_install cmake ninja-build dpkg-dev xz-utils mingw-w64 qt6-base-dev qt6-base-dev-tools

# apt-get source needs the source lists of the mirror and suites this machine
# already uses; they are added once, beside the binary ones.
ensure_sources() {
  if apt-get source --print-uris -qq qt6-base >/dev/null 2>&1; then return 0; fi
  local list=/etc/apt/sources.list.d/debian.sources
  if [ ! -f "$list" ]; then
    echo "no $list to take the mirror from: add a deb-src line by hand" >&2
    exit 1
  fi
  echo "Adding the source lists of $list" >&2
  sed -e 's/^Types: deb$/Types: deb-src/' -e '/^#/d' "$list" |
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/fluvert-deb-src.sources >/dev/null
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# Unpacks Debian's source of package $1 at version $2 (patches applied) into
# $3, keeping the downloaded files in the cache for later option changes.
unpack_source() {
  local package=$1 version=$2 into=$3 downloads=$cache/downloads/$1_$2
  if ! ls "$downloads"/*.dsc >/dev/null 2>&1; then
    ensure_sources
    rm -rf "$downloads.part"
    mkdir -p "$downloads.part"
    # As root, apt's download user could not write into this folder.
    local sandbox=()
    if [ "$(id -u)" -eq 0 ]; then sandbox=(-o APT::Sandbox::User=root); fi
    (cd "$downloads.part" && apt-get source "${sandbox[@]}" --download-only -qq "$package=$version" >&2)
    mv "$downloads.part" "$downloads"
  fi
  rm -rf "$into"
  dpkg-source --no-check -x "$downloads"/*.dsc "$into" >/dev/null
}

hash_of() { sha256sum | cut -c1-12; }
compiler_id=$("$triple-g++-posix" --version | head -1)

# The folder name of a library: name, Debian version, hash of its options,
# of the toolchain text and of the compiler.
toolchain_text=$(
  cat <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
)
folder_of() { # name version options...
  local name=$1 version=$2
  shift 2
  printf '%s\n' "$@" "$toolchain_text" "$compiler_id" | hash_of | sed "s|^|$cache/$name-$version-$triple-|"
}

# Runs "$@" with its output in $log, showing the log's end if it fails.
logged() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $*; the end of $log:" >&2
    tail -40 "$log" >&2
    exit 1
  fi
}

# Qt: only what the window needs. Debian's source drops the wintab header
# (no tablet events); no OpenGL, so no dynamic GL either. Qt's own copies of
# the image, font and regular-expression libraries are linked in, so the
# DLLs need nothing beside them but the mingw runtime.
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_network=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
)
build_qt() {
  local version prefix work
  version=$(source_version_of qt6-base-dev-tools)
  prefix=$(folder_of qt6-base "$version" "${qt_options[@]}")
  if [ ! -f "$prefix/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
    work=$prefix.work
    echo "Building Qt $version for $triple into $prefix (takes a while)" >&2
    rm -rf "$work" "$prefix.part"
    mkdir -p "$work"
    printf '%s\n' "$toolchain_text" >"$work/toolchain.cmake"
    unpack_source qt6-base "$version" "$work/src"
    logged "$work/configure.log" cmake -S "$work/src" -B "$work/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix.part" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      "${qt_options[@]}"
    logged "$work/build.log" ninja -C "$work/build" -j "$jobs"
    logged "$work/install.log" ninja -C "$work/build" install
    mv "$prefix.part" "$prefix"
    rm -rf "$work"
  fi
  echo "qt=$prefix"
}

# Writes the pkg-config file of a static library built into $1.
write_pc() { # prefix name version cflags libs
  mkdir -p "$1/lib/pkgconfig"
  printf '%s\n' "Name: $2" "Description: $2, static, for $triple" "Version: $3" \
    "Cflags: $4" "Libs: $5" >"$1/lib/pkgconfig/$2.pc"
}

# The source version of the Debian package $1 installed for the native
# build, installed first if need be: both builds use the same release.
source_version_of() {
  apt_install "$1"
  dpkg-query -W -f='${source:Version}\n' "$1" | head -1
}

# libmosquitto, the client library alone, static, with threads from mingw's
# winpthreads (its CMake names a pthreads folder of MSVC's) and without TLS:
# no OpenSSL is built for mingw here. Its pkg-config file says so to the
# program (FLUVERT_MQTT_WITHOUT_TLS), which refuses tls = on at its start
# rather than connect in the clear.
mosquitto_cflags="-DLIBMOSQUITTO_STATIC -DFLUVERT_MQTT_WITHOUT_TLS"
mosquitto_options=(
  -DCMAKE_BUILD_TYPE=Release -DWITH_STATIC_LIBRARIES=ON -DWITH_THREADING=ON
  -DWITH_TLS=OFF -DWITH_TLS_PSK=OFF -DWITH_CJSON=OFF -DWITH_SRV=OFF
  -DWITH_CLIENTS=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF
  -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF
)
build_mosquitto() {
  local version prefix work
  version=$(source_version_of libmosquitto-dev)
  prefix=$(folder_of mosquitto "$version" "${mosquitto_options[@]}" "$mosquitto_cflags")
  if [ ! -f "$prefix/lib/pkgconfig/libmosquitto.pc" ]; then
    work=$prefix.work
    echo "Building libmosquitto $version for $triple into $prefix" >&2
    rm -rf "$work" "$prefix.part"
    mkdir -p "$work" "$prefix.part/lib" "$prefix.part/include"
    printf '%s\n' "$toolchain_text" >"$work/toolchain.cmake"
    unpack_source mosquitto "$version" "$work/src"
    sed -i -e 's/set (PTHREAD_LIBRARIES C:[^)]*)/set (PTHREAD_LIBRARIES pthread)/' \
      -e 's/set (PTHREAD_INCLUDE_DIR C:[^)]*)/set (PTHREAD_INCLUDE_DIR "")/' "$work/src/CMakeLists.txt"
    if grep -q 'pthreads' "$work/src/CMakeLists.txt"; then
      echo "mosquitto's CMakeLists.txt still names MSVC's pthreads: its source changed" >&2
      exit 1
    fi
    logged "$work/configure.log" cmake -S "$work/src" -B "$work/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" "${mosquitto_options[@]}"
    logged "$work/build.log" ninja -C "$work/build" -j "$jobs" libmosquitto_static
    cp "$work/build/lib/libmosquitto_static.a" "$prefix.part/lib/"
    cp "$work/src/include/mosquitto.h" "$work/src/include/mqtt_protocol.h" "$prefix.part/include/"
    write_pc "$prefix.part" libmosquitto "${version%%-*}" \
      "-I$prefix/include $mosquitto_cflags" "-L$prefix/lib -lmosquitto_static -lws2_32 -lpthread"
    mv "$prefix.part" "$prefix"
    rm -rf "$work"
  fi
  echo "mosquitto=$prefix"
}

# libmodbus, static; Debian's source has no configure script: autoreconf
# makes it.
modbus_options=(--enable-static --disable-shared --disable-tests --without-documentation)
build_modbus() {
  local version prefix work
  apt_install autoconf automake libtool
  version=$(source_version_of libmodbus-dev)
  prefix=$(folder_of libmodbus "$version" "${modbus_options[@]}")
  if [ ! -f "$prefix/lib/pkgconfig/libmodbus.pc" ]; then
    work=$prefix.work
    echo "Building libmodbus $version for $triple into $prefix" >&2
    rm -rf "$work" "$prefix.part"
    mkdir -p "$work"
    unpack_source libmodbus "$version" "$work/src"
    logged "$work/autoreconf.log" bash -c 'cd "$1" && autoreconf -fi' _ "$work/src"
    logged "$work/configure.log" bash -c 'cd "$1" && ./configure --host="$2" CC="$2-gcc-posix" \
      --prefix="$3" "${@:4}"' _ "$work/src" "$triple" "$prefix.part" "${modbus_options[@]}"
    logged "$work/build.log" make -C "$work/src/src" -j "$jobs"
    logged "$work/install.log" make -C "$work/src/src" install
    rm -rf "$prefix.part/lib/pkgconfig" "$prefix.part/lib"/*.la
    write_pc "$prefix.part" libmodbus "${version%%-*}" \
      "-I$prefix/include -I$prefix/include/modbus" "-L$prefix/lib -lmodbus -lws2_32"
    mv "$prefix.part" "$prefix"
    rm -rf "$work"
  fi
  echo "modbus=$prefix"
}

# libcurl for the phone alerts, static, with Windows' own TLS (Schannel) and
# its certificate store: no OpenSSL, nothing but HTTP and HTTPS.
curl_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF
  -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF
  -DCURL_DISABLE_LDAP=ON -DHTTP_ONLY=ON
)
build_curl() {
  local version prefix work
  version=$(source_version_of libcurl4-openssl-dev)
  prefix=$(folder_of curl "$version" "${curl_options[@]}")
  if [ ! -f "$prefix/lib/cmake/CURL/CURLConfig.cmake" ]; then
    work=$prefix.work
    echo "Building libcurl $version for $triple into $prefix" >&2
    rm -rf "$work" "$prefix.part"
    mkdir -p "$work"
    printf '%s\n' "$toolchain_text" >"$work/toolchain.cmake"
    unpack_source curl "$version" "$work/src"
    logged "$work/configure.log" cmake -S "$work/src" -B "$work/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix.part" \
      "${curl_options[@]}"
    logged "$work/build.log" ninja -C "$work/build" -j "$jobs"
    logged "$work/install.log" ninja -C "$work/build" install
    mv "$prefix.part" "$prefix"
    rm -rf "$work"
  fi
  echo "curl=$prefix"
}

# nlohmann-json is headers alone: Debian's copy, in a folder of its own so
# that the cross build finds it without seeing the rest of /usr.
build_json() {
  local version prefix
  version=$(source_version_of nlohmann-json3-dev)
  prefix=$cache/nlohmann-json-$version
  if [ ! -f "$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
    rm -rf "$prefix.part"
    mkdir -p "$prefix.part/include" "$prefix.part/share/cmake"
    cp -r /usr/include/nlohmann "$prefix.part/include/"
    cp -r /usr/share/cmake/nlohmann_json "$prefix.part/share/cmake/"
    mv "$prefix.part" "$prefix"
  fi
  echo "json=$prefix"
}

for w in "${wanted[@]}"; do
  "build_$w"
done
