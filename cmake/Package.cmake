# The Debian package (scripts/package.sh): everything the install rules put
# under the prefix, with the run-time libraries found by dpkg-shlibdeps and
# the pieces of the web engine that are loaded rather than linked.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lumaromax")
set(CPACK_PACKAGE_VENDOR "Kandrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumaro Max - IPTV client for Torvix subscribers")
set(CPACK_PACKAGE_DESCRIPTION "Plays the live channels, replays and network recordings of a Torvix account, keeps a fourteen-day programme guide, schedules recordings and runs HbbTV red-button applications.")
set(CPACK_PACKAGE_CONTACT "Lumaro Max <support@lumaro.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumaro Max <support@lumaro.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the web engine's
# helper process and resources, the X11 platform plugin, the D-Bus daemon's
# session tools for media keys.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session | dbus-x11")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "lumaromax")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
include(CPack)
