# Installed layout and the Debian packages (CPack).
#
# Two components, two packages from one build:
#   server   quorpelmora-server: the program without the window's libraries (in a build
#            with the window, the QuorPelmoraServer target), its systemd units (one store:
#            quorpelmora.service; several: the template quorpelmora@.service), the system
#            user (sysusers.d), the settings templates and the maintainer scripts that make
#            /etc/quorpelmora and enable the unit.
#   desktop  quorpelmora-desktop: the window's program, its menu entry and icon (only in a
#            build with the window).
# Both hold /usr/bin/QuorPelmora, so they exclude each other. A plain `cmake --install`
# installs the program that was built by default (the window's when there is one), the unit,
# the menu entry and the icon, as before.
include(GNUInstallDirs)

# The unit's folder. Debian 12 expects system units of packages under /lib.
set(QP_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the systemd unit goes: relative to the prefix, or absolute (packages: /lib/systemd/system)")
set(QP_PACKAGE_MAINTAINER "QuorPelmora <suporte@quorpelmora.example>" CACHE STRING "Maintainer of the Debian packages")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(qp_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(qp_generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${qp_generated})

if(TARGET QuorPelmoraServer)
  install(TARGETS QuorPelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  install(TARGETS QuorPelmoraServer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server EXCLUDE_FROM_ALL)
  set(qp_components server desktop)
else()
  install(TARGETS QuorPelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  set(qp_components server)
endif()

# The unit names the program by its installed path, and the prefix is only known when
# installing (cmake --install --prefix), so the path is put in then.
install(CODE "
  set(qp_unit_dir \"${QP_SYSTEMD_UNIT_DIR}\")
  if(NOT IS_ABSOLUTE \"\${qp_unit_dir}\")
    set(qp_unit_dir \"\${CMAKE_INSTALL_PREFIX}/\${qp_unit_dir}\")
  endif()
  # A folder of this installation's own: two of them at once (cpack runs of two tests)
  # must not write the same file.
  string(RANDOM LENGTH 12 qp_tag)
  set(qp_units \"${qp_generated}/units-\${qp_tag}\")
  foreach(qp_unit_name quorpelmora.service quorpelmora@.service)
    file(READ \"${qp_packaging}/\${qp_unit_name}\" qp_unit)
    string(REPLACE \"/usr/bin/QuorPelmora\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/QuorPelmora\" qp_unit \"\${qp_unit}\")
    file(WRITE \"\${qp_units}/\${qp_unit_name}\" \"\${qp_unit}\")
    file(INSTALL DESTINATION \"\${qp_unit_dir}\" TYPE FILE FILES \"\${qp_units}/\${qp_unit_name}\")
  endforeach()
  file(REMOVE_RECURSE \"\${qp_units}\")
" COMPONENT server)
install(FILES ${qp_packaging}/sysusers.conf DESTINATION lib/sysusers.d RENAME quorpelmora.conf COMPONENT server)
install(FILES ${qp_packaging}/QuorPelmora.ini.example ${qp_packaging}/installation.ini.example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quorpelmora COMPONENT server)
if(TARGET QuorPelmoraServer)
  install(FILES ${qp_packaging}/quorpelmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
  install(FILES ${qp_packaging}/quorpelmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT desktop)
endif()

# Each package's documents: the copyright, the Debian changelog and the manual page,
# compressed as Debian wants them (no time stamp in the gzip header).
string(TIMESTAMP qp_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${qp_generated}/changelog
     "quorpelmora (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * QuorPelmora ${PROJECT_VERSION}.\n\n"
     " -- ${QP_PACKAGE_MAINTAINER}  ${qp_changelog_date}\n")
foreach(qp_doc changelog QuorPelmora.1)
  if(qp_doc STREQUAL "changelog")
    set(qp_doc_source ${qp_generated}/changelog)
  else()
    set(qp_doc_source ${qp_packaging}/${qp_doc})
  endif()
  execute_process(COMMAND gzip -9nc ${qp_doc_source} OUTPUT_FILE ${qp_generated}/${qp_doc}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
foreach(qp_component ${qp_components})
  install(FILES ${qp_packaging}/copyright ${qp_generated}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorpelmora-${qp_component} COMPONENT ${qp_component})
  install(FILES ${qp_generated}/QuorPelmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${qp_component})
endforeach()

# --- Debian packages --------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorpelmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${qp_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorpelmora-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "integration of point-of-sale sales into the Quorvane ERP (service)\nQuorPelmora imports the sales of the Pelmora point of sale into the\nQuorvane ERP every ten seconds (invoices, items, taxes, stock exits,\nreceivables) and exports the ERP's master data to the point of sale on\nrequest. This package runs it as a systemd service without a window,\nunder its own system user.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~), systemd | systemd-standalone-sysusers | systemd-sysusers")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONFLICTS quorpelmora-desktop)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${qp_packaging}/debian/postinst ${qp_packaging}/debian/prerm ${qp_packaging}/debian/postrm)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME quorpelmora-desktop)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "integration of point-of-sale sales into the Quorvane ERP (window)\nQuorPelmora imports the sales of the Pelmora point of sale into the\nQuorvane ERP every ten seconds and exports the ERP's master data to the\npoint of sale on request. This package runs it in its window behind a\nnotification-area icon, with its menu entry.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONFLICTS quorpelmora-server)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION misc)

include(CPack)
