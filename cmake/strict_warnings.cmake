# One set of warnings for every target of the project. They fail the build
# only where the project's own presets and CI ask for it (NC2CDL_WERROR): a
# packager's build, with another compiler, other flags or another build
# type, must not stop on a warning nobody here has seen.
option(NC2CDL_WERROR "Make every warning an error (the presets and CI turn this on)" OFF)

function(nc2cdl_strict target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wcast-qual -Wformat=2 -Wundef -Wnon-virtual-dtor)
  if(NC2CDL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
