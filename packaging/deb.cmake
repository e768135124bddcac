# The Debian package zorva_<version>_<arch>.deb, made by CPack's DEB
# generator from this project's own install rules: packaging/build-deb
# configures a build with -DZORVA_DEB=ON and Debian's build flags and runs
# cpack. The package installs under /usr: the programs, their manual pages
# (compressed, as Debian has them), the documents in /usr/share/doc/zorva,
# the sample and contrib/ in /usr/share/zorva (as the source install has
# them), and the systemd units where systemd finds a package's units. The
# maintainer scripts in packaging/deb add the user zorva and set up the
# board in /var/lib/zorva.

set(ZORVA_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH
  "Where the Debian package installs the systemd units (Debian 12: /lib/systemd/system)")
set(ZORVA_DEB_MAINTAINER "ZORVA developers <zorva@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")

set(deb_source ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb)
set(deb_build ${CMAKE_BINARY_DIR}/deb)
set(deb_docdir ${CMAKE_INSTALL_DATADIR}/doc/zorva)
file(MAKE_DIRECTORY ${deb_build})

# The changelog's newest entry names the version of the package.
file(STRINGS ${deb_source}/changelog deb_newest LIMIT_COUNT 1)
if(NOT deb_newest MATCHES "^zorva \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog begins with \"${deb_newest}\": "
    "give it an entry for zorva (${PROJECT_VERSION}) first")
endif()

# Manual pages and documents compressed as Debian compresses them: gzip -9n,
# no name and no time in the header, so the same files make the same
# package. Done when configuring; an edit of a source configures again.
function(zorva_deb_gzip source destination)
  get_filename_component(name ${source} NAME)
  execute_process(COMMAND gzip -9n -c INPUT_FILE ${source} OUTPUT_FILE ${deb_build}/${name}.gz
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${source}: ${failed}")
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${deb_build}/${name}.gz DESTINATION ${destination})
endfunction()

foreach(page IN LISTS ZORVA_MANUAL_PAGES)
  zorva_deb_gzip(${CMAKE_CURRENT_SOURCE_DIR}/doc/${page} ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
zorva_deb_gzip(${deb_source}/changelog ${deb_docdir})
zorva_deb_gzip(${CMAKE_CURRENT_SOURCE_DIR}/README.md ${deb_docdir})
zorva_deb_gzip(${CMAKE_CURRENT_SOURCE_DIR}/sample/ZORVA200.DOC ${deb_docdir})
install(FILES ${deb_source}/copyright DESTINATION ${deb_docdir})
install(FILES ${deb_source}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zorva)

# The units as contrib/systemd has them; the package enables none.
file(GLOB deb_units CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/contrib/systemd/*.service
  ${CMAKE_CURRENT_SOURCE_DIR}/contrib/systemd/*.socket)
install(FILES ${deb_units} DESTINATION ${ZORVA_SYSTEMD_UNIT_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text information retrieval door for bulletin-board systems")
# Read here: CPack would turn an apostrophe of CPACK_PACKAGE_DESCRIPTION_FILE
# into an XML entity in the control file.
file(READ ${deb_source}/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deb_source}/description)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZORVA_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries (libc, libtelnet, the C++ runtime of the tools, and any
# library linked later) come from the binaries through dpkg-shlibdeps; the
# programs the door runs and the scripts use are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, lrzsz")
# What the recipes of contrib/ serve callers with: the web terminal's
# WebSocket host, and sshd for callers over SSH; and xapian-tcpsrv, which
# serves the shards of a full-text library to the doors of other machines.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "websocketd, openssh-server, xapian-tools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${deb_source}/postinst ${deb_source}/prerm ${deb_source}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
