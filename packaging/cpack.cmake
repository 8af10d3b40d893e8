# Debian packages, one per component: `cpack -G DEB` in a build folder makes
# tollgate_<version>_<arch>.deb (the app) and tollgate-emulator_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME tollgate)
set(CPACK_PACKAGE_VENDOR "Tollgate")
set(CPACK_PACKAGE_CONTACT "Tollgate maintainers <tollgate@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app)
if(TARGET tollgate-emulator)
    list(APPEND CPACK_COMPONENTS_ALL emulator)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the binaries link come from dpkg-shlibdeps; what Qt loads at run time (the
# window system's plugins, TLS, the SQLite driver) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_APP_PACKAGE_NAME tollgate)
set(CPACK_DEBIAN_APP_DESCRIPTION "Toll-gate charges and vehicle registration
The desktop application of a road-toll operator: administrators keep toll-gate
charges and create accounts, customers register vehicles and look up charges.")
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "qt6-qpa-plugins, libssl3")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "tollgate-emulator")

set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME tollgate-emulator)
set(CPACK_DEBIAN_EMULATOR_DESCRIPTION "Local backend for Tollgate
Serves Tollgate's sign-in and database interfaces on one local address, keeping
its data in SQLite, for offline use and tests.")
set(CPACK_DEBIAN_EMULATOR_PACKAGE_DEPENDS "libqt6sql6-sqlite")

include(CPack)
