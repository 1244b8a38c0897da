# The Linux build's install rules and its Debian package (included from CMakeLists.txt).
#
# Installed in the system's places: the program in bin, its window module in a folder of its
# own under lib, the manual page and the Debian documents compressed as Debian wants them. The
# module's folder is lib/report-rule-installer on every system, not the multiarch library
# folder: the program finds it relative to itself, as ../lib/report-rule-installer
# (app/main.cc).
include(GNUInstallDirs)
set(RRI_MODULE_INSTALL_DIR lib/report-rule-installer)
install(TARGETS report-rule-installer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS report-rule-installer-window LIBRARY DESTINATION ${RRI_MODULE_INSTALL_DIR})
# The report event handler that the example client INI names, beside the module: a program for
# the installer to run, not for a person's PATH.
install(PROGRAMS packaging/notify-syslog DESTINATION ${RRI_MODULE_INSTALL_DIR})

# The Debian revision of the package, which packaging/changelog's first entry must carry.
set(RRI_DEBIAN_REVISION 1)
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^report-rule-installer \\(${PROJECT_VERSION}-${RRI_DEBIAN_REVISION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with version "
                      "${PROJECT_VERSION}-${RRI_DEBIAN_REVISION}: ${changelog_head}")
endif()
# `compressed`, in the build folder, is the source file `source` compressed as Debian wants it:
# gzip -9n, with no name or time stamp in it, so that the same text gives the same package.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(rri_compress source compressed)
  get_filename_component(folder ${compressed} DIRECTORY)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()
set(manual_gz ${PROJECT_BINARY_DIR}/packaging/report-rule-installer.1.gz)
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
rri_compress(docs/report-rule-installer.1 ${manual_gz})
rri_compress(packaging/changelog ${changelog_gz})
# The lock's protocol and the PostgreSQL store's set-up, which the manual page names by their
# installed paths; compressed, as Debian wants documents larger than 4 KiB.
set(documents_gz)
foreach(document locking postgresql)
  set(document_gz ${PROJECT_BINARY_DIR}/packaging/${document}.md.gz)
  rri_compress(docs/${document}.md ${document_gz})
  list(APPEND documents_gz ${document_gz})
endforeach()
add_custom_target(compressed-documents ALL DEPENDS ${manual_gz} ${changelog_gz} ${documents_gz})
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${changelog_gz} ${documents_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/examples/ORVClient.INI DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME report-rule-installer)

# A Debian package: scripts/package.sh, or `cpack -G DEB` in a build folder configured as that
# script does. It installs under /usr and declares the libraries that the program and its
# window module load; its maintainer scripts make the group tessaly and the folders of the
# shared store and of the log (RRI_LOG_DIRECTORY), which packaging/cpack-options.cmake checks.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME report-rule-installer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Tessaly installer maintainers <installer@tessaly.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Installs report rules into the Tessaly event system's shared rule document")
# Read here rather than named as CPACK_PACKAGE_DESCRIPTION_FILE, which cpack escapes for XML.
file(READ packaging/description CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake)
set(CPACK_RRI_LOG_DIRECTORY "${RRI_LOG_DIRECTORY}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RRI_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpq is loaded by name when the PostgreSQL store is used, so the scan above does not see it;
# Qt's platform plugins are loaded by name too, and without them Qt ends the process; postinst
# makes the group with addgroup.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5, qt6-qpa-plugins, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
