# vesk_library(NAME SOURCES... [PUBLIC deps...] [PRIVATE deps...])
# vesk_library(NAME INTERFACE PUBLIC deps...)
#
# One library of the project: `vesk_NAME`, also known as `vesk::NAME`. Sources are named relative to
# the calling folder. Headers are included from the project root ("http/request.h"), both in the build
# tree and once installed (include/vesk/...), so every library carries that include directory and the
# compile definitions that must agree across translation units (vesk_base). An INTERFACE library has no
# sources of its own: it gathers other libraries under one name.
function(vesk_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INTERFACE" "" "SOURCES;PUBLIC;PRIVATE")
  set(target vesk_${name})
  if(arg_INTERFACE)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE vesk_base ${arg_PUBLIC})
  else()
    add_library(${target} STATIC ${arg_SOURCES})
    target_link_libraries(${target} PUBLIC vesk_base ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  endif()
  add_library(vesk::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  set_property(GLOBAL APPEND PROPERTY VESK_EXPORTED_TARGETS ${target})
endfunction()

# Installs the headers of the folder `dir` (relative to the project root) under include/vesk/dir.
function(vesk_install_headers dir)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vesk/${dir}
          FILES_MATCHING PATTERN "*.h")
endfunction()
