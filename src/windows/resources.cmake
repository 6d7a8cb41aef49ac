# The Windows resources of a program: the icon, the manifest (long paths,
# UTF-8 as the active code page) and the version information, compiled by
# windres from an .rc made here for each program.
set(nc2cdl_windows_resources ${CMAKE_CURRENT_LIST_DIR})

# nc2cdl_windows_resources(target description)
function(nc2cdl_windows_resources target description)
  set(program ${target})
  set(icon ${nc2cdl_windows_resources}/program.ico)
  set(manifest ${nc2cdl_windows_resources}/program.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${nc2cdl_windows_resources}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon and the manifest: a change to them rebuilds.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${icon};${manifest}")
endfunction()
