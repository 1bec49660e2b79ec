# Cross-builds for Windows (i686) with Debian's mingw-w64.
# Use with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(FLUVERT_MINGW_TRIPLE i686-w64-mingw32)

# Doubles are computed and compared as doubles: the x87 unit would keep 80
# bits in registers and a reading could fall on the other side of its
# threshold than the 64-bit build finds. Every PC that runs a supported
# Windows has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
