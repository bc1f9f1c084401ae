# Installs the build tree into a scratch prefix and checks that the program
# and everything a desktop needs to offer it arrived:
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -P cmake/CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result})")
endif()

set(expected bin/lumaromax bin/lumaro-inspect share/applications/lumaromax.desktop)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/lumaromax.png)
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "missing after installation: ${file}")
  endif()
endforeach()

# The entry starts the installed program by name and names the installed icon.
file(STRINGS "${PREFIX}/share/applications/lumaromax.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Lumaro Max" "Exec=lumaromax" "Icon=lumaromax")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks \"${line}\"")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
