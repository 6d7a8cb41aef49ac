# Debian's i386 architecture, cross-built; its programs run on this machine
# itself, whose amd64 kernel runs i686 programs.
set(nc2cdl_triplet i686-linux-gnu)
set(nc2cdl_qemu "")
set(nc2cdl_multiarch i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
# Floating-point arithmetic in SSE2, rounded to each type as on every other
# architecture, instead of the x87's wider registers (every x86 processor
# since 2003 has SSE2).
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
