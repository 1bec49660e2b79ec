# Cross-builds for Linux on arm64 (a Raspberry Pi with a 64-bit Debian 12)
# with Debian's aarch64-linux-gnu compilers and the arm64 libraries installed
# beside the amd64 ones through multiarch (dpkg --add-architecture arm64).
# Use with -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake; the built
# programs run under qemu-aarch64-static, also for CTest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries, headers and CMake packages come from the arm64 multiarch folders
# (CMAKE_LIBRARY_ARCHITECTURE puts them first); programs that run during the
# build are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must not answer with the amd64 libraries (libmodbus, libgpiod,
# libmosquitto would be linked for the wrong machine).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Qt's build tools (moc, rcc, uic) are the amd64 ones.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# The arm64 loader and libraries sit in the host's own root.
find_program(FLUVERT_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(FLUVERT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FLUVERT_QEMU_AARCH64} -L /)
endif()
