# What `cmake --install` puts under the chosen prefix: the program and the
# inspection tool, the desktop entry with its icon in the hicolor theme sizes,
# and the README. Pages, scripts, pictures and the style sheet are compiled
# into the program; only the optional logo archive is read from the program's
# folder, so it goes beside the executable.
include(GNUInstallDirs)

set(LUMARO_ICON_SIZES 16 24 32 48 64 128 256)

if(TARGET lumaromax)
  install(TARGETS lumaromax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/lumaromax.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size IN LISTS LUMARO_ICON_SIZES)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/${size}x${size}/apps/lumaromax.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  if(EXISTS ${PROJECT_SOURCE_DIR}/resources/logos.zip)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/logos.zip DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()

install(TARGETS lumaro-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(LUMARO_BUILD_TESTS AND TARGET lumaromax)
  add_test(NAME install_tree
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstall.cmake)
  set_tests_properties(install_tree PROPERTIES LABELS install)
endif()
