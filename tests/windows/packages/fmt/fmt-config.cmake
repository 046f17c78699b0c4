# fmt for the MinGW-w64 build, headers only (FMT_HEADER_ONLY compiles its implementation inline).
include(${CMAKE_CURRENT_LIST_DIR}/../linux_headers.cmake)
set(vesk_fmt_headers ${CMAKE_BINARY_DIR}/linux-headers/fmt)
vesk_linux_headers(${vesk_fmt_headers} fmt)
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${vesk_fmt_headers}
                                            INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
endif()
