# Run by CPack (CPACK_INSTALL_SCRIPTS) when it installs the project into its
# staging tree: adds the package's lintian overrides, which cmake --install
# leaves out. file(INSTALL) puts DESTDIR, the staging root, in front.
file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
     DESTINATION ${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides
     RENAME rosterix
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
