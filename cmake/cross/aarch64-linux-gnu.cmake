# Debian's arm64 architecture, cross-built; its programs run under qemu-aarch64.
set(nc2cdl_triplet aarch64-linux-gnu)
set(nc2cdl_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
