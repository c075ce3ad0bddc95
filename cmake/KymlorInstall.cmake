# What `cmake --install` puts on a machine, in the GNUInstallDirs places:
#   lib/      the library (versioned file, soname link, link-time name),
#             lib/cmake/KymlorSdk (find_package(KymlorSdk) gives
#             KymlorSdk::KymlorSdk), lib/pkgconfig/kymlor-sdk.pc
#   include/  every public header
#   bin/      the kymlor tool
#   share/doc/kymlor-sdk/  README, the guide, the rendered reference (when
#             it was built) and the examples' sources
#   lib/udev/rules.d/70-kymlor.rules (Linux) camera access for plugdev
# and the Debian package of the same (cpack -G DEB). Tests, benchmarks, the
# static subsystem libraries and the simulator stay in the build tree.
include(CMakePackageConfigHelpers)

set(KYMLOR_PACKAGE_NAME kymlor-sdk)
set(KYMLOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KymlorSdk)
set(KYMLOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KYMLOR_PACKAGE_NAME})

# Users link KymlorSdk::KymlorSdk, from the installed package or from a
# project that adds this one as a subdirectory.
set_target_properties(${KYMLOR_LIBRARY} PROPERTIES EXPORT_NAME KymlorSdk)
add_library(KymlorSdk::KymlorSdk ALIAS ${KYMLOR_LIBRARY})
install(TARGETS ${KYMLOR_LIBRARY} EXPORT KymlorSdkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET kymlor)
  # The tool finds the library beside it in any prefix the tree is
  # installed or unpacked into.
  file(RELATIVE_PATH kymlor_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  if(NOT WIN32)
    set_target_properties(kymlor PROPERTIES INSTALL_RPATH "$ORIGIN/${kymlor_bin_to_lib}")
  endif()
  install(TARGETS kymlor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Every header of include/, read when installing, so a header added later
# ships without a change here. KymlorPosix.h only means something off Windows.
if(WIN32)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h" PATTERN "KymlorPosix.h" EXCLUDE)
else()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h")
endif()

# Documentation: the README, the guide (docs/*.md) and the reference that
# the kymlor_docs target renders into the build tree. The reference is only
# there once that target has run, so its absence is no error.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KYMLOR_DOC_DIR})
file(GLOB kymlor_guide CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
if(kymlor_guide)
  install(FILES ${kymlor_guide} DESTINATION ${KYMLOR_DOC_DIR})
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/docs/html DESTINATION ${KYMLOR_DOC_DIR} OPTIONAL)

# Linux: the udev rules that give the cameras to the plugdev group, where
# udev reads packaged rules (lib/udev/rules.d below a /usr prefix; copy them
# to /etc/udev/rules.d from any other prefix).
if(UNIX AND NOT APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/udev/70-kymlor.rules DESTINATION lib/udev/rules.d)
endif()

# The examples as sources: C programs and the Python scripts.
file(GLOB kymlor_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.c)
install(FILES ${kymlor_examples} DESTINATION ${KYMLOR_DOC_DIR}/examples)
file(GLOB kymlor_python_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/python/*.py)
if(kymlor_python_examples)
  install(FILES ${kymlor_python_examples} DESTINATION ${KYMLOR_DOC_DIR}/examples/python)
endif()

# The CMake package. The library's major version is its soname, so a
# program asking for 2.x accepts any 2.y.
install(EXPORT KymlorSdkTargets NAMESPACE KymlorSdk:: DESTINATION ${KYMLOR_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KymlorSdkConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/KymlorSdkConfig.cmake INSTALL_DESTINATION ${KYMLOR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/KymlorSdkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/KymlorSdkConfig.cmake
  ${CMAKE_BINARY_DIR}/package/KymlorSdkConfigVersion.cmake DESTINATION ${KYMLOR_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place (${pcfiledir}),
# so a tree installed with --prefix or DESTDIR, or unpacked elsewhere,
# still describes itself.
file(RELATIVE_PATH kymlor_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" kymlor_pc_to_prefix "${kymlor_pc_to_prefix}")
set(KYMLOR_PC_PREFIX "\${pcfiledir}/${kymlor_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kymlor-sdk.pc.in ${CMAKE_BINARY_DIR}/package/kymlor-sdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/kymlor-sdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cpack -G DEB: one package with the library, its development files, the
# tool and the documentation.
set(KYMLOR_PACKAGE_CONTACT "Kymlor SDK maintainers <sdk@kymlor.invalid>" CACHE STRING
  "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME ${KYMLOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Bexlan")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KYMLOR_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kymlor ${KYMLOR_MODEL} USB 3 camera SDK")
set(CPACK_PACKAGE_DESCRIPTION
  "The software development kit of the Kymlor ${KYMLOR_MODEL} USB 3 industrial camera: \
the library lib${KYMLOR_LIBRARY} with its flat C interface (Kymlor_*), its \
headers, CMake and pkg-config packages, the kymlor command-line tool, the \
documentation and examples. Without a camera the library drives a simulated one.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# A shlibs file and the ldconfig trigger for the library's soname; any later
# package of the same soname serves programs built against this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Dependencies as dpkg-shlibdeps reads them from the binaries, with their
# versions; the same list by hand where it is not installed. zlib is named
# as well: the library is linked with it, though only libpng calls it.
find_program(KYMLOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KYMLOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libgcc-s1, libstdc++6, libpng16-16, libjpeg62-turbo, libtiff6, zlib1g")
endif()
# Binaries of the package without their debug information.
set(CPACK_STRIP_FILES ON)
# Preview windows need libX11, real cameras libusb; each is loaded only when
# first needed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libusb-1.0-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config, cmake")
include(CPack)
