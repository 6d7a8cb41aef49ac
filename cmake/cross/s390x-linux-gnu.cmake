# Debian's s390x architecture, cross-built; its programs run under qemu-s390x.
set(nc2cdl_triplet s390x-linux-gnu)
set(nc2cdl_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
