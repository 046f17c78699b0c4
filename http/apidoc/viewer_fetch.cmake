# Puts the ReDoc standalone script at OUT: a copy of LOCAL when given, else the file from the npm
# package redoc@VERSION (its tarball checked against SHA512), else the placeholder script, so that a
# build without network access still succeeds and serves a page that loads the script remotely.
#
#   cmake -DOUT=... -DWORK=... -DVERSION=... -DSHA512=... [-DLOCAL=...] [-DNPM=...] -DPLACEHOLDER=...
#         -P viewer_fetch.cmake
cmake_minimum_required(VERSION 3.25)

function(use_placeholder why)
  message(WARNING "API viewer script not bundled (${why}); the built-in page will load it remotely")
  file(COPY_FILE "${PLACEHOLDER}" "${OUT}")
endfunction()

if(LOCAL)
  if(NOT EXISTS "${LOCAL}")
    message(FATAL_ERROR "VESK_VIEWER_SCRIPT names a missing file: ${LOCAL}")
  endif()
  file(COPY_FILE "${LOCAL}" "${OUT}")
  return()
endif()

if(NOT NPM OR NPM MATCHES "NOTFOUND$")
  use_placeholder("npm not found")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# `npm pack` fetches only the package's own tarball (through npm's cache), none of its dependencies.
execute_process(
  COMMAND "${NPM}" pack "redoc@${VERSION}" --pack-destination "${WORK}" --prefer-offline
          --fetch-retries=1 --fetch-timeout=60000 --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 240)
set(tarball "${WORK}/redoc-${VERSION}.tgz")
if(NOT rc EQUAL 0 OR NOT EXISTS "${tarball}")
  string(STRIP "${err}" err)
  use_placeholder("npm pack failed: ${rc} ${err}")
  return()
endif()

file(SHA512 "${tarball}" actual)
if(NOT actual STREQUAL SHA512)
  message(FATAL_ERROR "redoc-${VERSION}.tgz does not match its recorded SHA-512 (got ${actual})")
endif()

file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${WORK}/x" PATTERNS package/bundles/redoc.standalone.js)
set(script "${WORK}/x/package/bundles/redoc.standalone.js")
if(NOT EXISTS "${script}")
  message(FATAL_ERROR "redoc-${VERSION}.tgz holds no bundles/redoc.standalone.js")
endif()
file(COPY_FILE "${script}" "${OUT}")
file(REMOVE_RECURSE "${WORK}")
