# The Debian package: `cpack -G DEB` in the build folder gives
# bytewell_<version>_<arch>.deb, installed under /usr. Its dependencies are
# what dpkg-shlibdeps finds the program and its windows module linked
# against, plus the run-time pieces Qt loads by name, which no linker sees:
# the platform plugins (xcb, offscreen) and the sound backend.
# Included by the top-level CMakeLists.txt.
set(CPACK_PACKAGE_NAME bytewell)
set(CPACK_PACKAGE_VENDOR "Bytewell")
set(CPACK_PACKAGE_CONTACT "Bytewell <support@bytewell.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network traffic monitor for the notification area")
set(CPACK_PACKAGE_DESCRIPTION
  "Bytewell counts the traffic of the network interfaces you choose and shows the\n"
  "rates, the session's average and maximum and the volume moved, in the tray,\n"
  "a small monitor window and per-day, week, month and year statistics, with a\n"
  "volume quota and its warnings. It also counts headless and exports CSV.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://bytewell.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The warning sounds play through GStreamer; Help, Support and FAQ open the
# help document and the web pages through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base, xdg-utils")
include(CPack)
