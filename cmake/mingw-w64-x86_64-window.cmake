# Cross-builds the window program for Windows (x86_64) with Debian's
# mingw-w64 against the libraries scripts/windows-deps.sh builds: pass their
# folders, separated by ";", as FLUVERT_MINGW_PREFIXES. Qt comes as DLLs, so
# the program takes the shared C++ runtime too: one runtime in the process,
# the one Qt's DLLs use. Qt's tools (moc, rcc, uic) are Debian's amd64 ones.
# Use with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-window.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FLUVERT_MINGW_TRIPLE x86_64-w64-mingw32)
set(FLUVERT_MINGW_SHARED_RUNTIME ON)

# Test compilations of the configure step see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FLUVERT_MINGW_PREFIXES)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

list(APPEND CMAKE_FIND_ROOT_PATH ${FLUVERT_MINGW_PREFIXES})
list(APPEND CMAKE_PREFIX_PATH ${FLUVERT_MINGW_PREFIXES})
set(pkg_config_dirs)
foreach(prefix IN LISTS FLUVERT_MINGW_PREFIXES)
  list(APPEND pkg_config_dirs ${prefix}/lib/pkgconfig)
endforeach()
# pkg-config sees these libraries alone, none of the build machine's.
string(REPLACE ";" ":" pkg_config_dirs "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
