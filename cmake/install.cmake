# What cmake --install puts where:
#   bin/                 dankmire, dankmire-nodes, dankmire-watch
#   share/dankmire/      the game directory: screens, BBSDOOR.CFG, DANKMIRE.INF, README.txt and
#                        the sample node directories, to copy to where the BBS runs the door
#   share/man/man6/      dankmire.6, dankmire-nodes.6, dankmire-watch.6
install(TARGETS dankmire dankmire-nodes dankmire-watch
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
              ${CMAKE_SOURCE_DIR}/doc/dankmire-watch.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
