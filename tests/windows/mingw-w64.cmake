# CMake toolchain of the Windows test build on Linux: Debian's MinGW-w64 (posix threads), programs linked
# statically so that Wine needs no DLL of the compiler, and Wine to run them (ctest goes through it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(ZLIB_USE_STATIC_LIBS ON)

# Debian has MinGW builds of zlib only; the other packages the core libraries need are headers only,
# and their Linux headers serve (packages/).
foreach(package Boost fmt RapidJSON GTest)
  set(${package}_DIR ${CMAKE_CURRENT_LIST_DIR}/packages/${package} CACHE PATH "" FORCE)
endforeach()
