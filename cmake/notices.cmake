# The notices of what is linked into the shipped programs. Each program is
# linked with a map of its link (-Map); after the link,
# cmake/third_party_notices.cmake reads the maps, checks every archive and
# object from outside the project against the notices in packaging/notices/
# and writes THIRD-PARTY-NOTICES.txt (and, for the Debian package, its
# copyright file), so that the build stops on a part without a notice.
#
# Builds for the sanitizers and the fuzzers link their run-time libraries
# into the programs; such programs are never shipped, and take no notices.
if(NC2CDL_FUZZ OR "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-fsanitize")
  set(notices_default OFF)
else()
  set(notices_default ON)
endif()
option(NC2CDL_NOTICES "Write and install the notices of the libraries linked into the programs" ${notices_default})

# nc2cdl_notices(PROGRAMS target... INSTALLED_AS name...): the notices of
# the programs, with the names they have once installed (for the Debian
# copyright file). Sets nc2cdl_notices_text to THIRD-PARTY-NOTICES.txt and
# nc2cdl_notices_copyright to the Debian copyright file.
function(nc2cdl_notices)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "PROGRAMS;INSTALLED_AS")
  set(work ${PROJECT_BINARY_DIR}/notices)
  file(MAKE_DIRECTORY ${work})
  set(programs)
  foreach(target installed IN ZIP_LISTS arg_PROGRAMS arg_INSTALLED_AS)
    set(map ${work}/${target}.map)
    target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
    list(APPEND programs "$<TARGET_FILE_NAME:${target}>" ${map} ${installed})
  endforeach()
  list(JOIN programs "|" programs)
  if(WIN32)
    set(system Windows)
    set(crlf ON)
  else()
    set(system Linux)
    set(crlf OFF)
  endif()
  set(text ${work}/THIRD-PARTY-NOTICES.txt)
  set(copyright ${work}/copyright)
  file(GLOB notice_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/notices/*.notice)
  set(script ${PROJECT_SOURCE_DIR}/cmake/third_party_notices.cmake)
  add_custom_command(OUTPUT ${text} ${copyright}
    COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${programs}" -DSYSTEM=${system} -DCRLF=${crlf}
            -DNOTICES=${PROJECT_SOURCE_DIR}/packaging/notices -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DVERSION=${PROJECT_VERSION} -DOUT_TEXT=${text} -DOUT_COPYRIGHT=${copyright}
            -DPROJECT_COPYRIGHT=${PROJECT_SOURCE_DIR}/doc/copyright -P ${script}
    DEPENDS ${arg_PROGRAMS} ${script} ${notice_files} ${PROJECT_SOURCE_DIR}/doc/copyright
    COMMENT "Checking what is linked into the programs against their notices"
    VERBATIM)
  add_custom_target(third_party_notices ALL DEPENDS ${text} ${copyright})
  set(nc2cdl_notices_text ${text} PARENT_SCOPE)
  set(nc2cdl_notices_copyright ${copyright} PARENT_SCOPE)
endfunction()
