# Builds the ReDoc standalone script into vesk_http_apidoc, so the viewer page works without internet
# access.
# The script comes from the npm package redoc at build time (see viewer_fetch.cmake); set
# VESK_VIEWER_SCRIPT to embed a local copy instead.
set(VESK_VIEWER_VERSION 2.5.4)
set(VESK_VIEWER_SHA512
  33a8d6846d6aa019c7e93166cc99ecb72099f3b1e6398fd4cc39bbf261e262284476557f61c4bda203a8d4d94496724c78bb32c4715edb215ce2c3631d3ac005)
set(VESK_VIEWER_SCRIPT "" CACHE FILEPATH "a local redoc.standalone.js to embed instead of fetching it with npm")
find_program(VESK_NPM npm)

set(viewer_dir ${CMAKE_CURRENT_BINARY_DIR}/viewer)
set(viewer_js ${viewer_dir}/redoc.standalone.js)
set(viewer_cpp ${viewer_dir}/viewer_script_data.cpp)
file(MAKE_DIRECTORY ${viewer_dir})

# A placeholder left by an earlier build without network is dropped, so this build tries again.
if(EXISTS ${viewer_js})
  file(READ ${viewer_js} viewer_head LIMIT 64)
  if(viewer_head MATCHES "^/\\* vesk: viewer script placeholder")
    file(REMOVE ${viewer_js})
  endif()
endif()

add_custom_command(
  OUTPUT ${viewer_js}
  COMMAND ${CMAKE_COMMAND} -DOUT=${viewer_js} -DWORK=${viewer_dir}/fetch -DVERSION=${VESK_VIEWER_VERSION}
          -DSHA512=${VESK_VIEWER_SHA512} -DLOCAL=${VESK_VIEWER_SCRIPT} -DNPM=${VESK_NPM}
          -DPLACEHOLDER=${CMAKE_CURRENT_LIST_DIR}/viewer_placeholder.js
          -P ${CMAKE_CURRENT_LIST_DIR}/viewer_fetch.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/viewer_fetch.cmake ${CMAKE_CURRENT_LIST_DIR}/viewer_placeholder.js
          ${VESK_VIEWER_SCRIPT}
  COMMENT "Fetching the API viewer script (redoc ${VESK_VIEWER_VERSION})"
  VERBATIM)
add_custom_command(
  OUTPUT ${viewer_cpp}
  COMMAND ${CMAKE_COMMAND} -DIN=${viewer_js} -DOUT=${viewer_cpp} -DHEADER=http/apidoc/viewer.h
          -DNAMESPACE=vesk::http -DFUNCTION=ViewerScript -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${viewer_js} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding the API viewer script"
  VERBATIM)
target_sources(vesk_http_apidoc PRIVATE ${viewer_cpp})
