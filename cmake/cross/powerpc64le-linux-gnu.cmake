# Debian's ppc64el architecture, cross-built; its programs run under qemu-ppc64le.
set(nc2cdl_triplet powerpc64le-linux-gnu)
set(nc2cdl_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
