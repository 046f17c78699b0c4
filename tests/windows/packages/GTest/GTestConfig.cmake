# GoogleTest for the MinGW-w64 build, compiled from the sources Debian's googletest package ships (its
# project names the targets GTest::gtest and GTest::gtest_main itself).
if(NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
