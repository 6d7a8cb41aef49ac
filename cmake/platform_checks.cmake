# The calls beyond POSIX.1-2008 that the platform layer uses where the
# system has them, each found when configuring and told to the code as
# NC2CDL_HAVE_<NAME>. Without them the layer builds from POSIX calls alone;
# -DNC2CDL_LINUX_EXTRAS=OFF leaves them out on Linux too, so that the plain
# path is built and tested there.
include(CheckCXXSymbolExists)

# 64-bit file offsets and times for every target, the tests and GoogleTest
# among them: on a 32-bit system an NC file past 2 GiB then opens, a drawing
# past 4 GiB is written, and a file dated after 2038 has a status. 64-bit
# systems have them already; Windows keeps its own.
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
endif()

option(NC2CDL_LINUX_EXTRAS "Use the Linux calls beyond POSIX where the system has them" ON)

# nc2cdl_platform_checks(target): the definitions for one target.
function(nc2cdl_platform_checks target)
  if(WIN32 OR NOT NC2CDL_LINUX_EXTRAS)
    return()
  endif()
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
  set(CMAKE_REQUIRED_QUIET ON)
  # name, header, symbol
  set(checks
      O_TMPFILE fcntl.h O_TMPFILE
      RENAMEAT2 stdio.h renameat2
      MEMFD_CREATE sys/mman.h memfd_create
      XATTR sys/xattr.h flistxattr
      SCHED_GETAFFINITY sched.h sched_getaffinity
      FALLOCATE fcntl.h FALLOC_FL_KEEP_SIZE
      O_PATH fcntl.h O_PATH
      FS_IOC_GETFLAGS linux/fs.h FS_IOC_GETFLAGS
      OVERLAY_MAGIC linux/magic.h OVERLAYFS_SUPER_MAGIC)
  while(checks)
    list(POP_FRONT checks name header symbol)
    check_cxx_symbol_exists(${symbol} ${header} NC2CDL_HAVE_${name})
    if(NC2CDL_HAVE_${name})
      target_compile_definitions(${target} PRIVATE NC2CDL_HAVE_${name})
    endif()
  endwhile()
endfunction()
