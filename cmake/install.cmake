# What cmake --install puts where:
#   bin/                 dankmire, dankmire-nodes, dankmire-watch
#   share/dankmire/      the game directory (DANKMIRE_SHIPPED_FILE_PATHS): the screens,
#                        BBSDOOR.CFG, README.txt and a DANKMIRE.INF with no node records, to copy
#                        to where the BBS runs the door; none of data/'s sample nodes
#   share/man/man6/      dankmire.6.gz, dankmire-nodes.6.gz, dankmire-watch.6.gz
install(TARGETS dankmire dankmire-nodes dankmire-watch
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${DANKMIRE_SHIPPED_FILE_PATHS} DESTINATION ${CMAKE_INSTALL_DATADIR}/dankmire)

# Man pages go in compressed, as man and Debian's policy expect them; gzip -n stores no name or
# time, so a page always packs to the same bytes.
find_program(DANKMIRE_GZIP gzip REQUIRED)
set(DANKMIRE_MAN_PAGES)
foreach(page dankmire.6 dankmire-nodes.6 dankmire-watch.6)
  set(packed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${packed}
                     COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/doc/${page}
                             ${CMAKE_BINARY_DIR}/man/${page}
                     COMMAND ${DANKMIRE_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${page}
                     DEPENDS ${CMAKE_SOURCE_DIR}/doc/${page}
                     VERBATIM)
  list(APPEND DANKMIRE_MAN_PAGES ${packed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${DANKMIRE_MAN_PAGES})
install(FILES ${DANKMIRE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
