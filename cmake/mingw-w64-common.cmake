# The part of the mingw-w64 toolchain files they share: Debian's compilers of
# the posix thread model for FLUVERT_MINGW_TRIPLE, libraries only from its
# root, everything linked statically (the programs need no mingw DLLs beside
# them) unless FLUVERT_MINGW_SHARED_RUNTIME is set, and the built programs run
# by wine, also by CTest and by gtest_discover_tests.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${FLUVERT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FLUVERT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FLUVERT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FLUVERT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT FLUVERT_MINGW_SHARED_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
endif()

find_program(FLUVERT_WINE NAMES wine)
if(FLUVERT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FLUVERT_WINE})
endif()
