# RapidJSON for the MinGW-w64 build: headers only.
include(${CMAKE_CURRENT_LIST_DIR}/../linux_headers.cmake)
set(RAPIDJSON_INCLUDE_DIRS ${CMAKE_BINARY_DIR}/linux-headers/rapidjson)
vesk_linux_headers(${RAPIDJSON_INCLUDE_DIRS} rapidjson)
