# CPack's DEB generator over the install rules: kerbelle_<version>_amd64.deb
# with its library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kerbelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kerbelle")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Suivi des compétences des élèves de maternelle")
# Lines of the extended description stay under 80 characters (CPack does not
# wrap them).
set(CPACK_PACKAGE_DESCRIPTION "Kerbelle garde, année après année, les classes, les élèves et leurs
compétences, et prépare leurs carnets de suivi.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kerbelle <contact@kerbelle-app.fr>")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
