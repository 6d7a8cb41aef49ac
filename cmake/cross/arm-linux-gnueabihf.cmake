# Debian's armhf architecture, cross-built; its programs run under qemu-arm.
set(nc2cdl_triplet arm-linux-gnueabihf)
set(nc2cdl_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
