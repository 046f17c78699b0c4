# The Debian package of the service (cpack -G DEB in a build tree): the programs, the systemd unit and
# the documentation (the "runtime" component of the install rules) and the default configuration as a
# conffile (the "conffile" component). The libraries and headers for other CMake projects stay out of it.
set(vesk_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vesk)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vesk.service DESTINATION lib/systemd/system COMPONENT runtime)
# /etc/vesk only in the package: a plain `cmake --install` (any prefix) leaves /etc alone and installs the
# file as an example.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/config.yaml DESTINATION /etc/vesk COMPONENT conffile EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/DESIGN.md ${PROJECT_SOURCE_DIR}/docs/OPERATING.md
              ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${vesk_doc_dir} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/config.yaml DESTINATION ${vesk_doc_dir}/examples COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vesk COMPONENT runtime)
# Debian wants the changelog compressed, reproducibly (no name, no time stamp); a package without a
# Debian revision is native, whose changelog is changelog.gz.
set(vesk_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${vesk_changelog}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
                   COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${vesk_changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(vesk_changelog ALL DEPENDS ${vesk_changelog})
install(FILES ${vesk_changelog} DESTINATION ${vesk_doc_dir} COMPONENT runtime)

set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VENDOR "the vesk developers")
set(CPACK_PACKAGE_CONTACT "vesk developers <vesk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "login endpoint and WebSocket chat service")
set(CPACK_PACKAGE_DESCRIPTION "vesk serves a login endpoint over HTTP/1.1 and a WebSocket chat
that broadcasts every message to every connected client. The package holds
the server, its user tool vesk-users, its configuration checker vesk-config
and a systemd unit.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime conffile)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vesk.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
include(CPack)
