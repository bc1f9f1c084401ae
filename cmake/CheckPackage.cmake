# Builds the Debian package from the existing build tree into a scratch folder
# and checks what its control file asks of the system: the web engine and
# libcurl are linked, so dpkg-shlibdeps must have found them, and the pieces
# loaded at run time must be named by hand.
#   cmake -DBUILD_DIR=<build> -DSCRATCH=<folder> -P cmake/CheckPackage.cmake
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-deb and dpkg-shlibdeps are needed (scripts/setup.sh installs dpkg-dev)")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
# The tree as it was built goes into a staging folder and cpack packs that
# folder: cpack's own install step would build every target first.
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${SCRATCH}/root"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result})")
endif()
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}/work"
                        -D "CPACK_OUTPUT_FILE_PREFIX=${SCRATCH}" -D CPACK_STRIP_FILES=OFF
                        -D CPACK_INSTALL_CMAKE_PROJECTS= -D "CPACK_INSTALLED_DIRECTORIES=${SCRATCH}/root;."
                WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
file(GLOB debs "${SCRATCH}/*.deb")
list(LENGTH debs found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "expected one package in ${SCRATCH}, found ${found}:\n${output}")
endif()
execute_process(COMMAND "${DPKG_DEB}" -f ${debs} Depends Package
                RESULT_VARIABLE result OUTPUT_VARIABLE control)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb could not read ${debs}")
endif()
message(STATUS "${control}")
foreach(wanted "Package: lumaromax" "libqt6webenginewidgets6" "libqt6webenginecore6-bin" "libcurl" "libzip"
               "qt6-qpa-plugins")
  string(FIND "${control}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package's control file lacks ${wanted}:\n${control}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
