# libsodium as the imported target sodium::sodium. vcpkg installs a package of its own for it
# (unofficial-sodium); elsewhere the header and the library are searched, with pkg-config's hints when
# pkg-config is there.
find_package(unofficial-sodium CONFIG QUIET)
if(unofficial-sodium_FOUND)
  set(sodium_FOUND TRUE)
  if(NOT TARGET sodium::sodium)
    add_library(sodium::sodium INTERFACE IMPORTED)
    set_target_properties(sodium::sodium PROPERTIES INTERFACE_LINK_LIBRARIES unofficial-sodium::sodium)
  endif()
  return()
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_SODIUM QUIET libsodium)
endif()
find_path(SODIUM_INCLUDE_DIR sodium.h HINTS ${PC_SODIUM_INCLUDE_DIRS})
find_library(SODIUM_LIBRARY NAMES sodium libsodium HINTS ${PC_SODIUM_LIBRARY_DIRS})
mark_as_advanced(SODIUM_INCLUDE_DIR SODIUM_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(sodium REQUIRED_VARS SODIUM_LIBRARY SODIUM_INCLUDE_DIR)
if(sodium_FOUND AND NOT TARGET sodium::sodium)
  add_library(sodium::sodium UNKNOWN IMPORTED)
  set_target_properties(sodium::sodium PROPERTIES IMPORTED_LOCATION "${SODIUM_LIBRARY}"
                                                  INTERFACE_INCLUDE_DIRECTORIES "${SODIUM_INCLUDE_DIR}")
endif()
