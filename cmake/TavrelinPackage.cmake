# The Debian package: `cpack -G DEB` in a build tree makes tavrelin_<version>_<arch>.deb from the install rules.
# The libraries the program links come from dpkg-shlibdeps; the rest are what it runs or needs at run time.
set(TAVRELIN_PACKAGE_CONTACT "Tavrelin developers <developers@tavrelin.app>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME tavrelin)
set(CPACK_PACKAGE_VENDOR Tavrelin)
set(CPACK_PACKAGE_CONTACT "${TAVRELIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clipboard history with lists and search")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrelin keeps what you copy, sorts it into lists and smart lists, finds it
again by search and pastes it back into any application from a floating panel,
the tray or a global shortcut.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# A Debian package installs under /usr, whatever prefix the build tree was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-utils opens links, files and mail; desktop-file-utils keeps the address handler index that xdg-open reads.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")

include(CPack)
