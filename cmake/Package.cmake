# The Debian package (scripts/package: a Release build, then "cpack -G DEB"). The install rules lay out
# the package's tree from the file-system root: the program and its Resources in /usr/lib/kestrel-rude,
# a /usr/bin link, the systemd unit (the one "install" writes, made by kestrel-unitfile) in /lib/systemd/system.
set(KESTREL_PACKAGE_HOME usr/lib/kestrel-rude)
set(KESTREL_PACKAGE_OUT ${CMAKE_BINARY_DIR}/package)

install(TARGETS kestrel-rude RUNTIME DESTINATION ${KESTREL_PACKAGE_HOME})
install(DIRECTORY Resources/ DESTINATION ${KESTREL_PACKAGE_HOME}/Resources
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES packaging/kestrel-rude.ini DESTINATION ${KESTREL_PACKAGE_HOME})

file(MAKE_DIRECTORY ${KESTREL_PACKAGE_OUT})
file(CREATE_LINK ../lib/kestrel-rude/kestrel-rude ${KESTREL_PACKAGE_OUT}/kestrel-rude SYMBOLIC)
install(FILES ${KESTREL_PACKAGE_OUT}/kestrel-rude DESTINATION usr/bin)

add_custom_command(OUTPUT ${KESTREL_PACKAGE_OUT}/kestrel-rude.service
  COMMAND kestrel-unitfile /${KESTREL_PACKAGE_HOME}/kestrel-rude > ${KESTREL_PACKAGE_OUT}/kestrel-rude.service
  DEPENDS kestrel-unitfile VERBATIM)
add_custom_target(kestrel-unit ALL DEPENDS ${KESTREL_PACKAGE_OUT}/kestrel-rude.service)
install(FILES ${KESTREL_PACKAGE_OUT}/kestrel-rude.service DESTINATION lib/systemd/system)

# Debian wants the copyright and a compressed changelog in the package's documentation folder.
set(KESTREL_PACKAGE_VERSION 1.20.3)
string(TIMESTAMP KESTREL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${KESTREL_PACKAGE_OUT}/changelog
  "kestrel-rude (${KESTREL_PACKAGE_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${KESTREL_PACKAGE_VERSION}.\n\n"
  " -- HALVARDT GmbH <support@halvardt.example>  ${KESTREL_PACKAGE_DATE}\n")
add_custom_command(OUTPUT ${KESTREL_PACKAGE_OUT}/changelog.gz
  COMMAND gzip -9 -n -c ${KESTREL_PACKAGE_OUT}/changelog > ${KESTREL_PACKAGE_OUT}/changelog.gz
  DEPENDS ${KESTREL_PACKAGE_OUT}/changelog VERBATIM)
add_custom_target(kestrel-changelog ALL DEPENDS ${KESTREL_PACKAGE_OUT}/changelog.gz)
install(FILES packaging/copyright ${KESTREL_PACKAGE_OUT}/changelog.gz DESTINATION usr/share/doc/kestrel-rude)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel-rude)
set(CPACK_PACKAGE_VERSION ${KESTREL_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "HALVARDT GmbH <support@halvardt.example>")
set(CPACK_PACKAGE_VENDOR "HALVARDT GmbH")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NAV screens for handheld scanners' web browsers")
set(CPACK_PACKAGE_DESCRIPTION
  "KESTREL+ lets handheld barcode scanners and other mobile devices work with\n"
  "Microsoft Dynamics NAV through their web browser. It runs as the systemd\n"
  "service kestrel-rude, started on demand.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.halvardt.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/prerm ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
