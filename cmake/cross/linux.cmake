# Cross-building for another Linux architecture with Debian's cross
# compilers (g++-<triplet>), the programs run under qemu-user. Included by
# the toolchain file of each architecture, which sets nc2cdl_triplet and
# nc2cdl_qemu (empty where this machine runs the programs itself), and
# nc2cdl_multiarch where Debian's folder for the architecture's libraries
# is not named by the triplet.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT nc2cdl_triplet)
  message(FATAL_ERROR "Set nc2cdl_triplet (aarch64-linux-gnu, for instance) before including ${CMAKE_CURRENT_LIST_FILE}: "
                      "it names the compilers, the C library's folder and CMAKE_SYSTEM_PROCESSOR")
endif()
# The processor is the triplet's first part; it names the Debian
# architecture of a package (cmake/packaging.cmake).
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${nc2cdl_triplet})

set(CMAKE_C_COMPILER ${nc2cdl_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${nc2cdl_triplet}-g++)

# Headers and libraries only from the architecture's C library; programs
# (the tools that run during the build) only from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${nc2cdl_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib, which deflates the pictures' PNG images, of the architecture:
# Debian's zlib1g-dev for it, unpacked into the folder that the variable
# NC2CDL_ZLIB_ROOT of the environment names (.ci/cross does so), or else
# installed beside this machine's own (multiarch). Its static library for
# the static builds (ZLIB_USE_STATIC_LIBS), its shared one otherwise.
if(NOT nc2cdl_multiarch)
  set(nc2cdl_multiarch ${nc2cdl_triplet})
endif()
set(nc2cdl_zlib_root "$ENV{NC2CDL_ZLIB_ROOT}")
if(ZLIB_USE_STATIC_LIBS)
  set(nc2cdl_zlib_library ${nc2cdl_zlib_root}/usr/lib/${nc2cdl_multiarch}/libz.a)
else()
  set(nc2cdl_zlib_library ${nc2cdl_zlib_root}/usr/lib/${nc2cdl_multiarch}/libz.so)
endif()
if(EXISTS ${nc2cdl_zlib_library} AND EXISTS ${nc2cdl_zlib_root}/usr/include/zlib.h)
  set(ZLIB_INCLUDE_DIR ${nc2cdl_zlib_root}/usr/include CACHE PATH "zlib's headers for ${nc2cdl_triplet}")
  set(ZLIB_LIBRARY ${nc2cdl_zlib_library} CACHE FILEPATH "zlib for ${nc2cdl_triplet}")
endif()

# CTest starts every test program, and the listing of the tests in each,
# through the emulator: a statically linked one (the presets link so) as
# it is, a dynamically linked one with the cross compiler's libraries and
# no others (the architecture's own C library, installed for a -dev package
# of it, is another build than the loader's).
if(nc2cdl_qemu)
  find_program(NC2CDL_QEMU ${nc2cdl_qemu} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NC2CDL_QEMU} -L ${CMAKE_FIND_ROOT_PATH} -E LD_LIBRARY_PATH=${CMAKE_FIND_ROOT_PATH}/lib)
endif()
