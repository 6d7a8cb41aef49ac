# Read by cpack when it makes a cross-built Debian package: the Depends
# field from dpkg-shlibdeps, run on the built programs with the cross
# compiler's libraries, each package under the name it has on the
# architecture itself ("libc6:arm64" and "libgcc-s1-arm64-cross" are
# libc6 and libgcc-s1 there). Set by the caller: nc2cdl_programs,
# nc2cdl_architecture, nc2cdl_libraries, nc2cdl_work.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(MAKE_DIRECTORY ${nc2cdl_work}/debian)
file(WRITE ${nc2cdl_work}/debian/control "Source: nc2cdl\n\nPackage: nc2cdl\nArchitecture: any\n")
set(arguments)
foreach(program IN LISTS nc2cdl_programs)
  list(APPEND arguments -e ${program})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${nc2cdl_architecture}
          dpkg-shlibdeps -O -l${nc2cdl_libraries} ${arguments}
  WORKING_DIRECTORY ${nc2cdl_work}
  OUTPUT_VARIABLE found
  ERROR_VARIABLE complaints
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies: ${complaints}")
endif()
set(depends "${CMAKE_MATCH_1}")
string(REPLACE ":${nc2cdl_architecture}" "" depends "${depends}")
string(REPLACE "-${nc2cdl_architecture}-cross" "" depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
