# One set of warnings for every target of the project; any warning fails the build.
function(nc2cdl_strict target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wcast-qual -Wformat=2 -Wundef -Wnon-virtual-dtor)
endfunction()
