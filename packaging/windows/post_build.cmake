# Run by cpack once it has made the Windows zip (CPACK_POST_BUILD_SCRIPTS,
# set in cmake/packaging.cmake): the zip written anew so that the same
# files give the same bytes, every time the source date, and beside it
# SHA256SUMS and the winget and scoop manifests of it (release.py).
#
# From the CPack configuration: CPACK_PACKAGE_FILES (the zip, in cpack's
# work folder), CPACK_PACKAGE_DIRECTORY (the build folder),
# CPACK_PACKAGE_VERSION, CPACK_NC2CDL_PYTHON, CPACK_NC2CDL_RELEASE_SCRIPT,
# CPACK_NC2CDL_SOURCE_DATE (seconds since 1970, when the environment gives
# no SOURCE_DATE_EPOCH) and CPACK_NC2CDL_RELEASE_URL.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch "${CPACK_NC2CDL_SOURCE_DATE}")
endif()
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${CPACK_NC2CDL_PYTHON}" "${CPACK_NC2CDL_RELEASE_SCRIPT}" zip "${zip}" "${epoch}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not write ${zip} anew: ${status}")
  endif()
  # cpack copies the zip from its work folder into the build folder next:
  # the sums and manifests go there at once.
  execute_process(COMMAND "${CPACK_NC2CDL_PYTHON}" "${CPACK_NC2CDL_RELEASE_SCRIPT}" manifests
                          "${CPACK_PACKAGE_DIRECTORY}"
                          "${CPACK_PACKAGE_VERSION}" "${CPACK_NC2CDL_RELEASE_URL}" "${zip}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not write the sums and manifests of ${zip}: ${status}")
  endif()
endforeach()
