# What cmake --install puts where:
#   bin/                 dankmire, dankmire-nodes, dankmire-watch, dankmire-server
#   share/dankmire/      the game directory (DANKMIRE_SHIPPED_FILE_PATHS): the screens,
#                        BBSDOOR.CFG, README.txt and a DANKMIRE.INF with no node records, to copy
#                        to where the BBS runs the door; none of data/'s sample nodes
#   share/man/man6/      dankmire.6.gz, dankmire-nodes.6.gz, dankmire-watch.6.gz,
#                        dankmire-server.6.gz
#   lib/systemd/system/  dankmire-server.service
install(TARGETS dankmire dankmire-nodes dankmire-watch dankmire-server
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${DANKMIRE_SHIPPED_FILE_PATHS} DESTINATION ${CMAKE_INSTALL_DATADIR}/dankmire)

# Man pages go in compressed, as man and Debian's policy expect them; gzip -n stores no name or
# time, so a page always packs to the same bytes.
find_program(DANKMIRE_GZIP gzip REQUIRED)
set(DANKMIRE_MAN_PAGES)
foreach(page dankmire.6 dankmire-nodes.6 dankmire-watch.6 dankmire-server.6)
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
