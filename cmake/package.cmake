# The Debian package, built by CPack from the install rules (`make deb`, or `cpack -G DEB` in a
# configured build tree). It installs under /usr:
#   bin/dankmire, bin/dankmire-nodes, bin/dankmire-watch, share/dankmire/ (the game directory),
#   share/man/man6/*.6.gz, share/doc/dankmire/copyright and changelog.gz
# lintian finds no error in it (tests/package/deb_package_test.cc runs it where it is installed).

# A packager or a downstream distribution sets its own maintainer with -D.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Dankmire developers <dankmire@example.org>")
endif()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A native package's changelog, in Debian's format and compressed as its policy wants.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog
               @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
                   COMMAND ${DANKMIRE_GZIP} -9nkf ${CMAKE_BINARY_DIR}/debian/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
                   VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dankmire)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door game: a crude comedy about a stoner")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Not games: Debian's games section wants the programs in /usr/games, which neither root's PATH
# nor a BBS's door user's has; and two of the three are sysop tools. The door drives a caller's
# line for BBS software, so it sits with the other programs of that kind.
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The lines under the summary; CPack indents them and turns the empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A single-player door for Linux BBS software: the BBS starts it with a node
number and a drop file (DOOR.SYS, DOOR32.SYS, DORINFO1.DEF or TRIBBS.SYS), and
it talks to the caller in CP437 text with ANSI colour, on standard I/O, a
serial line or the caller's socket, while the sysop watches the call on the
local screen. Started without a node number it runs locally.

dankmire-watch shows a running call on any terminal of the sysop's and passes
the sysop keys back; dankmire-nodes writes the node record file.

The game directory to copy for the BBS is /usr/share/dankmire; see
dankmire(6). dankmire-server serves the door to telnet and rlogin callers
with no BBS, also as the systemd service dankmire-server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs really link, as dpkg-shlibdeps finds them on the build machine.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The build machine's own architecture (amd64, arm64, armhf, ...), as dpkg names it.
find_program(DANKMIRE_DPKG dpkg)
if(DANKMIRE_DPKG)
  execute_process(COMMAND ${DANKMIRE_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

include(CPack)
