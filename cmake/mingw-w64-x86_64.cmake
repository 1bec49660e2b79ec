# Cross-builds for Windows (x86_64) with Debian's mingw-w64 (posix thread model).
# Everything is linked statically, so the programs need no mingw DLLs beside
# them. Use with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FLUVERT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FLUVERT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FLUVERT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FLUVERT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FLUVERT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# The built programs are run by wine, also by CTest and by gtest_discover_tests.
find_program(FLUVERT_WINE NAMES wine)
if(FLUVERT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FLUVERT_WINE})
endif()
