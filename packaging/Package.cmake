# Debian package of the host program with the plug-in (scripts/package).
# The plug-in and the host library sit next to zel-host, where zel-host looks
# for the plug-in by default and finds the library through its RPATH.
set(ZEL_LIB_DIR lib/zel-host)
set_target_properties(zel-host opc_ua_server zel PROPERTIES INSTALL_RPATH "\$ORIGIN")
install(TARGETS zel-host RUNTIME DESTINATION ${ZEL_LIB_DIR})
install(TARGETS zel LIBRARY DESTINATION ${ZEL_LIB_DIR})
install(TARGETS opc_ua_server LIBRARY DESTINATION ${ZEL_LIB_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zel-host.json DESTINATION /etc/zel-host)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zel-host.service DESTINATION lib/systemd/system)
set(ZEL_DOC_DIR share/doc/opc-ua-server)
install(FILES README.md docs/operations.md docs/performance.md docs/performance-cycles.png examples/demo.json
  DESTINATION ${ZEL_DOC_DIR})
install(FILES examples/README.md DESTINATION ${ZEL_DOC_DIR} RENAME examples.md)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME opc-ua-server)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "ZEL Connect <support@zel-connect.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OPC UA server plug-in with the zel-host service")
set(CPACK_PACKAGE_DESCRIPTION
  "Every configured device becomes an OPC UA server (open62541 1.4) on its own port. zel-host runs as the
 zel-host service with the configuration /etc/zel-host/zel-host.json.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the host library of the package itself here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The SQLite driver is loaded at run time, so no binary names it; open62541 1.4
# and the rest come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite, passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm
  ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
