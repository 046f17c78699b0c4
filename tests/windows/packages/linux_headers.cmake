# vesk_linux_headers(DIR ENTRY...): a folder DIR of links to the given entries of /usr/include, for an
# include path that holds a library's Linux headers but never the C library's (glibc's headers would
# take the place of MinGW's).
function(vesk_linux_headers dir)
  file(MAKE_DIRECTORY ${dir})
  foreach(entry ${ARGN})
    if(NOT EXISTS ${dir}/${entry})
      file(CREATE_LINK /usr/include/${entry} ${dir}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()
