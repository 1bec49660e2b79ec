# The Debian architecture the programs are built for (amd64, arm64, ...):
# the package's, and the one dpkg-buildflags answers for. A cross build
# names it by its multiarch triplet.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE FLUVERT_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
else()
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE FLUVERT_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# Debian's hardening flags (stack protector, fortified functions, read-only
# relocations bound at start), as dpkg-buildflags gives them to every
# package, without its optimisation and debug choices, which the build type
# makes. The fortified functions need an optimised build, so a Debug build
# (and the sanitizer build, which is one) goes without them.
option(FLUVERT_HARDENING "Compile and link with Debian's hardening flags from dpkg-buildflags" ON)
if(FLUVERT_HARDENING AND NOT FLUVERT_SANITIZE
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  find_program(FLUVERT_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT FLUVERT_DPKG_BUILDFLAGS OR NOT FLUVERT_DEB_ARCH)
    message(FATAL_ERROR "dpkg-buildflags not found: install the Debian package dpkg-dev, "
      "or configure with -DFLUVERT_HARDENING=OFF")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${FLUVERT_DEB_ARCH}
        DEB_BUILD_MAINT_OPTIONS=hardening=+all ${FLUVERT_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed for ${FLUVERT_DEB_ARCH}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-[gO]|^-f(file|debug|macro)-prefix-map=")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()
