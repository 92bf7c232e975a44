# What cmake --install puts where:
#   bin/                 dankmire, dankmire-nodes, dankmire-watch
#   share/dankmire/      the game directory (DANKMIRE_GAME_FILES): the screens, BBSDOOR.CFG,
#                        README.txt and DANKMIRE.INF with no node records yet, to copy to where
#                        the BBS runs the door
#   share/man/man6/      dankmire.6, dankmire-nodes.6, dankmire-watch.6
install(TARGETS dankmire dankmire-nodes dankmire-watch
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${DANKMIRE_GAME_FILE_PATHS} DESTINATION ${CMAKE_INSTALL_DATADIR}/dankmire)

install(FILES ${CMAKE_SOURCE_DIR}/doc/dankmire.6 ${CMAKE_SOURCE_DIR}/doc/dankmire-nodes.6
              ${CMAKE_SOURCE_DIR}/doc/dankmire-watch.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
