# Sources of src/<sub>: every .cpp, where a file named *_posix.cpp or *_win32.cpp
# is the backend of one operating system and only that system builds it.
function(kymlor_sources out sub)
  kymlor_os_sources(result ${PROJECT_SOURCE_DIR}/src/${sub})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every .cpp of dir that this operating system builds.
function(kymlor_os_sources out dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(result)
  foreach(f ${files})
    if(WIN32 AND f MATCHES "_posix\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND f MATCHES "_win32\\.cpp$")
      continue()
    endif()
    list(APPEND result ${f})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# kymlor_<sub>: static library of src/<sub>. A subsystem without sources yet is
# an interface library, so that the layers above it still configure.
function(kymlor_subsystem sub)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  kymlor_sources(srcs ${sub})
  set(target kymlor_${sub})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PUBLIC KYMLOR_BUILDING_DLL)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    target_compile_definitions(${target} INTERFACE KYMLOR_BUILDING_DLL)
  endif()
endfunction()

# test_<sub>: one GoogleTest program from tests/<sub>/*.cpp (and *.c), linked
# with the subsystem's library (tests of the api and the tools use the shared
# library as users do).
function(kymlor_test_program sub)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${sub}/*.cpp ${PROJECT_SOURCE_DIR}/tests/${sub}/*.c)
  if(NOT srcs)
    return()
  endif()
  # tests/common: the per-process environment and the portable helpers
  # (test_support.h); the helper programs of tests/<sub>/CMakeLists.txt use
  # test_support_sources.
  kymlor_os_sources(common_sources ${PROJECT_SOURCE_DIR}/tests/common)
  set(test_support_sources ${common_sources})
  list(FILTER test_support_sources EXCLUDE REGEX "test_environment\\.cpp$")
  list(APPEND srcs ${common_sources})
  set(target test_${sub})
  add_executable(${target} ${srcs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  if(TARGET kymlor_${sub})
    target_link_libraries(${target} PRIVATE kymlor_${sub})
  endif()
  if(sub STREQUAL "api" OR sub STREQUAL "tools")
    target_link_libraries(${target} PRIVATE kymlor_api)
    add_dependencies(${target} ${KYMLOR_LIBRARY})
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(${target} PRIVATE
    KYMLOR_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KYMLOR_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KYMLOR_SHARED_LIBRARY="$<TARGET_FILE:${KYMLOR_LIBRARY}>")
  if(EXISTS ${PROJECT_SOURCE_DIR}/tests/${sub}/CMakeLists.txt)
    include(${PROJECT_SOURCE_DIR}/tests/${sub}/CMakeLists.txt)
  endif()
  # Each test runs in a process of its own; tests/common/test_environment.cpp
  # gives every process its own device-table name and settings file. Under
  # an emulator (the Windows build under Wine) a process start costs more
  # than most tests, so there each program runs whole, as one process, and
  # its fixtures keep the tests apart.
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# bench/<name>.cpp: one Google Benchmark program each, linked with every
# subsystem (a benchmark may measure any layer) and OpenCV where installed.
function(kymlor_benchmarks)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  find_package(OpenCV QUIET COMPONENTS core imgproc)
  if(NOT OpenCV_FOUND)
    # Debian's libopencv-imgproc-dev brings the two libraries and their
    # headers without the CMake package files (those come with the whole of
    # libopencv-dev), so they are looked for directly.
    find_path(KYMLOR_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
    find_library(KYMLOR_OPENCV_CORE opencv_core)
    find_library(KYMLOR_OPENCV_IMGPROC opencv_imgproc)
    if(KYMLOR_OPENCV_INCLUDE AND KYMLOR_OPENCV_CORE AND KYMLOR_OPENCV_IMGPROC)
      set(OpenCV_FOUND TRUE)
      set(OpenCV_INCLUDE_DIRS ${KYMLOR_OPENCV_INCLUDE})
      set(OpenCV_LIBS ${KYMLOR_OPENCV_IMGPROC} ${KYMLOR_OPENCV_CORE})
    endif()
  endif()
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE kymlor_instance kymlor_api benchmark::benchmark Threads::Threads)
    if(OpenCV_FOUND)
      target_include_directories(bench_${name} PRIVATE ${OpenCV_INCLUDE_DIRS})
      target_link_libraries(bench_${name} PRIVATE ${OpenCV_LIBS})
      target_compile_definitions(bench_${name} PRIVATE KYMLOR_HAVE_OPENCV=1)
    endif()
  endforeach()
endfunction()

# The Windows form of the shipped library: <name>.dll without the lib prefix,
# its exports and ordinals from the module-definition file, and two import
# libraries beside it: <name>.dll.a from the MinGW linker and <name>.lib made
# from the .def for the Microsoft linker (llvm-dlltool writes the short import
# format that link.exe expects; binutils' dlltool where it is missing).
function(kymlor_windows_dll target def)
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES
    PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a"
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  find_program(KYMLOR_LLVM_DLLTOOL NAMES llvm-dlltool)
  set(msvc_lib ${CMAKE_BINARY_DIR}/${target}.lib)
  if(KYMLOR_LLVM_DLLTOOL)
    set(make_lib ${KYMLOR_LLVM_DLLTOOL} -m i386:x86-64 -d ${def} -l ${msvc_lib})
  else()
    set(make_lib ${CMAKE_DLLTOOL} --machine i386:x86-64 -d ${def} -l ${msvc_lib})
  endif()
  add_custom_command(OUTPUT ${msvc_lib} COMMAND ${make_lib} DEPENDS ${def} VERBATIM
    COMMENT "Import library for the Microsoft linker: ${target}.lib")
  add_custom_target(${target}_msvc_lib ALL DEPENDS ${msvc_lib})
endfunction()

# A version resource for a Windows module: its file and product version are
# the project version (the one source of the version number: the header's
# KYMLOR_DLL_VERSION is checked against it when configuring).
function(kymlor_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(KYMLOR_RC_TYPE VFT_DLL)
    set(KYMLOR_RC_FILE ${target}.dll)
  else()
    set(KYMLOR_RC_TYPE VFT_APP)
    set(KYMLOR_RC_FILE ${target}.exe)
  endif()
  set(KYMLOR_RC_NAME ${target})
  set(KYMLOR_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# kymlor_docs: the API reference as HTML in ${CMAKE_BINARY_DIR}/docs/html,
# made by Doxygen from the two public headers and every docs/*.md page
# (docs/guide.md, when present, is the main page). Doxygen treats every
# warning as an error, so an undocumented export or parameter fails it.
function(kymlor_docs)
  set(KYMLOR_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
  set(headers ${PROJECT_SOURCE_DIR}/include/KymlorSdk.h ${PROJECT_SOURCE_DIR}/include/KymlorPosix.h
              ${PROJECT_SOURCE_DIR}/include/KymlorSim.h)
  file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
  list(SORT pages)
  set(KYMLOR_DOCS_INPUT "")
  foreach(f ${headers} ${pages})
    string(APPEND KYMLOR_DOCS_INPUT " \"${f}\"")
  endforeach()
  set(KYMLOR_DOCS_MAINPAGE "")
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/guide.md)
    set(KYMLOR_DOCS_MAINPAGE "\"${PROJECT_SOURCE_DIR}/docs/guide.md\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${KYMLOR_DOCS_DIR}/Doxyfile @ONLY)
  # A failed run leaves no half-made reference behind.
  add_custom_command(OUTPUT ${KYMLOR_DOCS_DIR}/html/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KYMLOR_DOCS_DIR}/html
    COMMAND Doxygen::doxygen ${KYMLOR_DOCS_DIR}/Doxyfile
    DEPENDS ${headers} ${pages} ${KYMLOR_DOCS_DIR}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference: ${KYMLOR_DOCS_DIR}/html/index.html"
    VERBATIM)
  add_custom_target(kymlor_docs DEPENDS ${KYMLOR_DOCS_DIR}/html/index.html)
endfunction()
