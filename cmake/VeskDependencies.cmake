# The packages vesk needs, found through find_package on every system: on Linux from the system's
# packages, on Windows from vcpkg (vcpkg.json). The vesk build includes this file, and so does the
# package configuration of an installed vesk, so that a project using it finds them the same way.
# With VESK_CORE_ONLY only the packages of the libraries below the configuration layer are needed.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# Call stacks come from Boost.Stacktrace: with file and line numbers from libbacktrace (part of GCC) on
# Linux, from the debugger engine (dbgeng, which reads the PDB files) on Windows.
if(WIN32)
  find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS stacktrace_windbg)
  set(VESK_STACK_LIBRARIES Boost::stacktrace_windbg ole32 dbgeng)
else()
  find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS stacktrace_backtrace)
  set(VESK_STACK_LIBRARIES Boost::stacktrace_backtrace backtrace ${CMAKE_DL_LIBS})
endif()
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# RapidJSON is headers only; some of its packages name a target, others only the header directory.
find_package(RapidJSON CONFIG REQUIRED)
if(NOT TARGET rapidjson)
  add_library(rapidjson INTERFACE IMPORTED)
  set_target_properties(rapidjson PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${RAPIDJSON_INCLUDE_DIRS}")
endif()

if(NOT VESK_CORE_ONLY)
  find_package(OpenSSL REQUIRED)
  find_package(yaml-cpp REQUIRED)
  find_package(tomlplusplus REQUIRED)
  find_package(pugixml REQUIRED)
  find_package(SQLite3 REQUIRED)
  find_package(sodium REQUIRED)
  # The chat bus between instances (hiredis, found through its pkg-config file) and the PostgreSQL
  # credential store (libpq).
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(hiredis REQUIRED IMPORTED_TARGET GLOBAL hiredis)
  find_package(PostgreSQL REQUIRED)
endif()
