# Cross build for 64-bit Windows with MinGW-w64 (posix thread model, so that
# std::thread and std::mutex work): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# KYMLOR_MINGW_PREFIX names the folder of the Windows builds of the image
# libraries (scripts/build-deps-windows.sh fills it); it is searched first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KYMLOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KYMLOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KYMLOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KYMLOR_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_AR ${KYMLOR_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KYMLOR_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${KYMLOR_MINGW_TRIPLE}-dlltool CACHE FILEPATH "")

# Passed on to try_compile projects and to the dependency builds.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KYMLOR_MINGW_PREFIX)
if(NOT KYMLOR_MINGW_PREFIX AND DEFINED ENV{KYMLOR_MINGW_PREFIX})
  set(KYMLOR_MINGW_PREFIX $ENV{KYMLOR_MINGW_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KYMLOR_MINGW_TRIPLE})
if(KYMLOR_MINGW_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${KYMLOR_MINGW_PREFIX})
  list(PREPEND CMAKE_PREFIX_PATH ${KYMLOR_MINGW_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: a DLL of zlib or libpng beside ours would be one
# more file to ship.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# No MinGW runtime DLL beside the product: libgcc, libstdc++ and winpthread
# go into every module.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Wine runs the test programs and the try_run checks of the dependencies.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
