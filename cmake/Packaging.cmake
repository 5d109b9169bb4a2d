# Install rules and the Debian packages: quillo-web, quillo-conference and quillo (the client),
# one CPack component each. `make deb` builds them in build/deb; the packaging test packs the
# tree it runs from (`cpack --config <build>/CPackConfig.cmake`).
#
# Paths are those of a Debian 12 system: binaries in /usr/bin, units in /lib/systemd/system,
# settings in /etc/quillo (conffiles), state in /var/lib/quillo (made by the maintainer scripts
# and by the units' StateDirectory=), documentation in /usr/share/doc/<package>.

set(QUILLO_DEPLOY ${QUILLO_ROOT}/deploy)
set(QUILLO_DEB_STAGE ${CMAKE_BINARY_DIR}/deb-control)

# The package installs what it builds and nothing more: packing a tree reuses its binaries as
# they are, without building the rest of it first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS quillo-web RUNTIME DESTINATION bin COMPONENT web)
install(TARGETS quillo-conference RUNTIME DESTINATION bin COMPONENT conference)
install(TARGETS quillo RUNTIME DESTINATION bin COMPONENT client)

install(FILES ${QUILLO_DEPLOY}/systemd/quillo-web.service DESTINATION /lib/systemd/system COMPONENT web)
install(FILES ${QUILLO_DEPLOY}/systemd/quillo-conference.service DESTINATION /lib/systemd/system COMPONENT conference)

# The example configuration: one file per server, every setting commented.
set(QUILLO_WEB_CONF ${QUILLO_DEPLOY}/etc/quillo/quillo-web.conf)
set(QUILLO_CONFERENCE_CONF ${QUILLO_DEPLOY}/etc/quillo/quillo-conference.conf)
install(FILES ${QUILLO_WEB_CONF} DESTINATION /etc/quillo COMPONENT web)
install(FILES ${QUILLO_CONFERENCE_CONF} DESTINATION /etc/quillo COMPONENT conference)

install(FILES ${QUILLO_DEPLOY}/desktop/quillo.desktop DESTINATION share/applications COMPONENT client)
install(FILES ${QUILLO_DEPLOY}/desktop/quillo.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT client)

# Documentation: the copyright file, a compressed changelog and the README (it holds "Running a
# server") in every package, the dashboards and alert rules beside quillo-web's.
file(MAKE_DIRECTORY ${QUILLO_DEB_STAGE})
execute_process(COMMAND gzip -9nc ${QUILLO_DEPLOY}/debian/changelog
  OUTPUT_FILE ${QUILLO_DEB_STAGE}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLO_DEPLOY}/debian/changelog)
set(packages quillo-web quillo-conference quillo)
set(components web conference client)
foreach(package component IN ZIP_LISTS packages components)
  install(FILES ${QUILLO_DEPLOY}/debian/copyright ${QUILLO_DEB_STAGE}/changelog.Debian.gz
    DESTINATION share/doc/${package} COMPONENT ${component})
endforeach()
# The lintian tags that stay, each with its reason (deploy/debian/*lintian-overrides.in).
function(quillo_lintian_overrides package component binary extra)
  set(PACKAGE ${package})
  set(BINARY ${binary})
  set(DOC ${package})
  file(READ ${QUILLO_DEPLOY}/debian/lintian-overrides.in text)
  file(READ ${QUILLO_DEPLOY}/debian/${extra} more)
  string(CONFIGURE "${text}${more}" text @ONLY)
  file(WRITE ${QUILLO_DEB_STAGE}/${package}/lintian/${package} "${text}")
  install(FILES ${QUILLO_DEB_STAGE}/${package}/lintian/${package} DESTINATION share/lintian/overrides COMPONENT ${component})
endfunction()
quillo_lintian_overrides(quillo-web web quillo-web server-lintian-overrides.in)
quillo_lintian_overrides(quillo-conference conference quillo-conference server-lintian-overrides.in)
quillo_lintian_overrides(quillo client quillo client-lintian-overrides.in)
foreach(template lintian-overrides.in server-lintian-overrides.in client-lintian-overrides.in server.postinst.in
    server.prerm.in server.postrm.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLO_DEPLOY}/debian/${template})
endforeach()

install(FILES ${QUILLO_ROOT}/README.md DESTINATION share/doc/quillo-web COMPONENT web)
install(FILES ${QUILLO_ROOT}/README.md DESTINATION share/doc/quillo-conference COMPONENT conference)
install(FILES ${QUILLO_ROOT}/README.md DESTINATION share/doc/quillo COMPONENT client)
install(DIRECTORY ${QUILLO_DEPLOY}/prometheus ${QUILLO_DEPLOY}/grafana
  DESTINATION share/doc/quillo-web/examples COMPONENT web)

# Maintainer scripts of the two servers, from one template each. `state` names what the server
# keeps in /var/lib/quillo, deleted when its package is purged.
function(quillo_server_scripts package other config state)
  set(PACKAGE ${package})
  set(OTHER_PACKAGE ${other})
  set(CONFIG ${config})
  set(STATE_FILES "${state}")
  set(folder ${QUILLO_DEB_STAGE}/${package})
  foreach(script postinst prerm postrm)
    configure_file(${QUILLO_DEPLOY}/debian/server.${script}.in ${folder}/${script} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(WRITE ${folder}/conffiles "/etc/quillo/${config}\n")
endfunction()
quillo_server_scripts(quillo-web quillo-conference quillo-web.conf "quillo.db quillo.db-wal quillo.db-shm")
quillo_server_scripts(quillo-conference quillo-web quillo-conference.conf "redis-password")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillo)
set(CPACK_PACKAGE_VENDOR "The Quillo developers")
set(QUILLO_MAINTAINER "The Quillo developers <quillo@example.org>" CACHE STRING
  "Maintainer field of the Debian packages: who builds and answers for them")
set(CPACK_PACKAGE_CONTACT "${QUILLO_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL web conference client)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_WEB_PACKAGE_NAME quillo-web)
set(CPACK_COMPONENT_WEB_DESCRIPTION "Quillo web service\n\
Accounts, rooms, contacts, bans and the room wall of the Quillo video-chat\n\
system over HTTP or HTTPS, on SQLite or PostgreSQL, with chat translation\n\
through Apertium. Runs as the systemd unit quillo-web.")
set(CPACK_DEBIAN_WEB_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_WEB_PACKAGE_RECOMMENDS "apertium")
set(CPACK_DEBIAN_WEB_PACKAGE_SUGGESTS "postgresql, quillo-conference")
set(CPACK_DEBIAN_WEB_PACKAGE_CONTROL_EXTRA
  "${QUILLO_DEB_STAGE}/quillo-web/postinst;${QUILLO_DEB_STAGE}/quillo-web/prerm;${QUILLO_DEB_STAGE}/quillo-web/postrm;${QUILLO_DEB_STAGE}/quillo-web/conffiles")

set(CPACK_DEBIAN_CONFERENCE_PACKAGE_NAME quillo-conference)
set(CPACK_COMPONENT_CONFERENCE_DESCRIPTION "Quillo conference server\n\
Rooms, presence, chat, call signals and live streams of the Quillo\n\
video-chat system over RTMP or RTMPS; several nodes share rooms through\n\
Redis. Runs as the systemd unit quillo-conference.")
set(CPACK_DEBIAN_CONFERENCE_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_CONFERENCE_PACKAGE_SUGGESTS "redis-server, quillo-web")
set(CPACK_DEBIAN_CONFERENCE_PACKAGE_CONTROL_EXTRA
  "${QUILLO_DEB_STAGE}/quillo-conference/postinst;${QUILLO_DEB_STAGE}/quillo-conference/prerm;${QUILLO_DEB_STAGE}/quillo-conference/postrm;${QUILLO_DEB_STAGE}/quillo-conference/conffiles")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME quillo)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION video)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "video-chat client for Quillo services\n\
Log in to a Quillo service, enter a conference room, see who is there,\n\
chat in public and in private, place one-to-one video calls, browse and\n\
create rooms, keep contacts and write on the room's wall.")
# Loaded at run time, so dpkg-shlibdeps cannot see them: the SVG image plugin and the font.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "libqt6svg6, fonts-dejavu-core")

include(CPack)
