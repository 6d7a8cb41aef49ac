# Installing and packaging: the three programs, their manual pages, the notices
# of what is linked into them (cmake/notices.cmake), and a Debian package
# made with `cpack -G DEB`, whose dependencies dpkg-shlibdeps works out.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)

# Windows: a zip made with `cpack -G ZIP` that unpacks to one folder with
# the three programs (installed there by src/), the read-me written for Windows
# users, the licence, the release notes (CHANGELOG.txt), the notices of
# what is linked into the programs (THIRD-PARTY-NOTICES.txt) with the
# licence texts they name (licenses/), and the sample program with its
# picture; the text files with CR LF line ends. 64-bit or 32-bit, as the
# compiler builds (the zip's name ends in -win64 or -win32). cpack then
# writes the zip anew with the source date as every file's time, and
# SHA256SUMS and the winget and scoop manifests beside it
# (packaging/windows/). Nothing of the Debian package below.
if(WIN32)
  set(windows_text_dir ${PROJECT_BINARY_DIR}/windows-text)
  # source, and the name in the zip
  set(windows_texts
      src/windows/README.txt README.txt
      LICENSE LICENSE.txt
      CHANGELOG CHANGELOG.txt
      doc/bracket.nc bracket.nc)
  foreach(licence IN ITEMS GPL-2 GPL-3 LGPL-2 LGPL-2.1)
    list(APPEND windows_texts packaging/licenses/${licence} licenses/${licence}.txt)
  endforeach()
  while(windows_texts)
    list(POP_FRONT windows_texts text name)
    set(source ${PROJECT_SOURCE_DIR}/${text})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} content)
    string(REGEX REPLACE "\r?\n" "\r\n" content "${content}")
    file(WRITE ${windows_text_dir}/${name} "${content}")
    get_filename_component(folder ${name} DIRECTORY)
    install(FILES ${windows_text_dir}/${name} DESTINATION ./${folder})
  endwhile()
  # The picture as cdl2svg writes it, byte for byte.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/bracket.svg DESTINATION .)
  # The notices of what is linked into the programs, CR LF text as well.
  if(NC2CDL_NOTICES)
    nc2cdl_notices(PROGRAMS nc2cdl cdl2svg cdl2html INSTALLED_AS nc2cdl.exe cdl2svg.exe cdl2html.exe)
    install(FILES ${nc2cdl_notices_text} DESTINATION .)
  endif()
  # The same sources give the same programs: no link time in them, and
  # stripped by the linker, as strip would put its own time in.
  foreach(program IN ITEMS nc2cdl cdl2svg cdl2html)
    target_link_options(${program} PRIVATE LINKER:--no-insert-timestamp LINKER:--strip-all)
  endforeach()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(windows_bits win64)
  else()
    set(windows_bits win32)
  endif()
  # The source date: the time of the last commit, else of CMakeLists.txt;
  # SOURCE_DATE_EPOCH, when set while cpack runs, goes before both.
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE source_date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status
                  ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT source_date MATCHES "^[0-9]+$")
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt source_date "%s" UTC)
  endif()
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(NC2CDL_RELEASE_URL "https://example.org/nc2cdl/releases/${PROJECT_VERSION}"
      CACHE STRING "Where the Windows zips are published: the manifests name each zip after it")
  set(CPACK_NC2CDL_PYTHON ${Python3_EXECUTABLE})
  set(CPACK_NC2CDL_RELEASE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/windows/release.py)
  set(CPACK_NC2CDL_SOURCE_DATE ${source_date})
  set(CPACK_NC2CDL_RELEASE_URL ${NC2CDL_RELEASE_URL})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/windows/post_build.cmake)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME nc2cdl)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME nc2cdl-${PROJECT_VERSION}-${windows_bits})
  include(CPack)
  return()
endif()

set(NC2CDL_MAINTAINER "nc2cdl maintainers <nc2cdl@example.org>"
    CACHE STRING "Name and e-mail address in the Maintainer field of the Debian package")
set(NC2CDL_DEBIAN_RELEASE 1 CACHE STRING "Debian revision of the package")

# Debian keeps manual pages and changelogs compressed; -n leaves the name and
# the time out of the gzip header, so the same page gives the same bytes.
find_program(GZIP gzip REQUIRED)
set(doc_build_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(doc/changelog.Debian.in ${doc_build_dir}/changelog.Debian @ONLY)
set(compressed_docs)
foreach(source IN ITEMS ${PROJECT_SOURCE_DIR}/doc/nc2cdl.1 ${PROJECT_SOURCE_DIR}/doc/cdl2svg.1
                        ${PROJECT_SOURCE_DIR}/doc/cdl2html.1 ${doc_build_dir}/changelog.Debian)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${doc_build_dir}/${name}.gz
    COMMAND ${GZIP} -9nc ${source} > ${doc_build_dir}/${name}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed_docs ${doc_build_dir}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

install(FILES ${doc_build_dir}/nc2cdl.1.gz ${doc_build_dir}/cdl2svg.1.gz ${doc_build_dir}/cdl2html.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The copyright file: the project's MIT licence in Debian's form
# (doc/copyright), followed by the terms of every library that the build
# linked parts of into the programs; and the same notices as text.
if(NC2CDL_NOTICES)
  nc2cdl_notices(PROGRAMS nc2cdl cdl2svg cdl2html
                 INSTALLED_AS usr/${CMAKE_INSTALL_BINDIR}/nc2cdl usr/${CMAKE_INSTALL_BINDIR}/cdl2svg
                              usr/${CMAKE_INSTALL_BINDIR}/cdl2html)
  install(FILES ${nc2cdl_notices_copyright} ${nc2cdl_notices_text} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  message(STATUS "Notices of the linked libraries left out (NC2CDL_NOTICES is OFF): do not ship this build")
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${doc_build_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME nc2cdl)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nc2cdl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${NC2CDL_MAINTAINER})
# The MIT licence; the Debian package carries it, in Debian's form, as
# /usr/share/doc/nc2cdl/copyright (installed above, with the notices).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert NC part programs into CDL wireframe drawings")
set(CPACK_PACKAGE_DESCRIPTION
    "nc2cdl reads an NC part program and writes a CDL drawing of its tool path
as a 3D wireframe, one LINE record for every block that moves the tool, so
that a program can be checked in a CAD viewer before it goes to the machine.
It asks for both file names in a short console dialogue.
.
cdl2svg draws such a drawing as an SVG picture in an isometric view, to see
a tool path without a CAD program; cdl2html writes it as one page that a
web browser turns in 3D, offline.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NC2CDL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NC2CDL_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross-built package is of the target's Debian architecture, not this
# machine's. Its dependencies come from the libraries of the cross
# compiler's C library, whose packages here are named for the architecture
# (libc6:arm64, libgcc-s1-arm64-cross): cmake/cross/depends.cmake asks
# dpkg-shlibdeps when packaging and gives them the names they have there.
if(CMAKE_CROSSCOMPILING)
  set(debian_architectures aarch64 arm64 arm armhf i686 i386 s390x s390x powerpc64le ppc64el x86_64 amd64)
  if(NOT CMAKE_SYSTEM_PROCESSOR)
    message(FATAL_ERROR "The toolchain file sets no CMAKE_SYSTEM_PROCESSOR: set it to the target's "
                        "processor (aarch64, arm, i686, s390x, powerpc64le, x86_64), which names the "
                        "Debian architecture of the package")
  endif()
  # The processor names stand at the even places, each Debian's name behind it.
  list(FIND debian_architectures "${CMAKE_SYSTEM_PROCESSOR}" at)
  math(EXPR odd_place "${at} % 2")
  if(at EQUAL -1 OR NOT odd_place EQUAL 0)
    message(FATAL_ERROR "No Debian architecture known for CMAKE_SYSTEM_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  math(EXPR at "${at} + 1")
  list(GET debian_architectures ${at} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(cross_depends ${PROJECT_BINARY_DIR}/cross-depends.cmake)
  file(GENERATE OUTPUT ${cross_depends} CONTENT "set(nc2cdl_programs $<TARGET_FILE:nc2cdl> $<TARGET_FILE:cdl2svg> $<TARGET_FILE:cdl2html>)
set(nc2cdl_architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
set(nc2cdl_libraries ${CMAKE_FIND_ROOT_PATH}/lib)
set(nc2cdl_work ${PROJECT_BINARY_DIR}/cross-depends)
include(${PROJECT_SOURCE_DIR}/cmake/cross/depends.cmake)
")
  set(CPACK_PROJECT_CONFIG_FILE ${cross_depends})
endif()
# nc2cdl_2.0-1_amd64.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
