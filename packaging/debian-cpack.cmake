# The Debian package. dpkg-shlibdeps finds the packages of every shared library the program links (Qt,
# OpenCV, GStreamer, libcurl, pugixml, OpenSSL, libzip, ...); the list below adds what it cannot see: what the
# program runs or loads at run time (libsecret: QtKeychain loads it to reach the Secret Service).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrel-ptz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAVREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS [[
ffmpeg,
gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav,
qt6-qpa-plugins,
libsecret-1-0,
fonts-dejavu-core]])
string(REPLACE "\n" " " CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
string(STRIP "${CPACK_DEBIAN_PACKAGE_DEPENDS}" CPACK_DEBIAN_PACKAGE_DEPENDS)
# The manual opens through xdg-open in whatever PDF viewer the desktop has.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS pdf-viewer)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
