# What cmake --install puts where:
#   bin/                 dankmire, dankmire-nodes, dankmire-watch, dankmire-server
#   share/dankmire/      the game directory: screens, BBSDOOR.CFG, DANKMIRE.INF, README.txt and
#                        the sample node directories, to copy to where the BBS runs the door
#   share/man/man6/      dankmire.6, dankmire-nodes.6, dankmire-watch.6, dankmire-server.6
#   lib/systemd/system/  dankmire-server.service
install(TARGETS dankmire dankmire-nodes dankmire-watch dankmire-server
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(DANKMIRE_GAME_DIR ${CMAKE_INSTALL_DATADIR}/dankmire)
file(GLOB DANKMIRE_SCREENS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.ans)
install(FILES ${DANKMIRE_SCREENS}
              ${CMAKE_SOURCE_DIR}/data/BBSDOOR.CFG
              ${CMAKE_SOURCE_DIR}/data/DANKMIRE.INF
              ${CMAKE_SOURCE_DIR}/data/README.txt
        DESTINATION ${DANKMIRE_GAME_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/node1 ${CMAKE_SOURCE_DIR}/data/node2
                  ${CMAKE_SOURCE_DIR}/data/node3
        DESTINATION ${DANKMIRE_GAME_DIR})

install(FILES ${CMAKE_SOURCE_DIR}/doc/dankmire.6 ${CMAKE_SOURCE_DIR}/doc/dankmire-nodes.6
              ${CMAKE_SOURCE_DIR}/doc/dankmire-watch.6 ${CMAKE_SOURCE_DIR}/doc/dankmire-server.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The server's systemd unit names the installed programs, so it is written at install time,
# when the prefix is known: /usr for the package, /usr/local for `make install`.
install(CODE "
  set(DANKMIRE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(DANKMIRE_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/dankmire-server.service.in\"
                 \"${CMAKE_BINARY_DIR}/unit/dankmire-server.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/unit/dankmire-server.service\")
")
