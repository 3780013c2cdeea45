# Installs changelog.gz, naming the maintainer given when packaging ($QUORVEL_MAINTAINER)
# or else the one configured, so one build can be shipped by whoever ships it.
set(QUORVEL_MAINTAINER "${QUORVEL_CONFIGURED_MAINTAINER}")
if(DEFINED ENV{QUORVEL_MAINTAINER})
  set(QUORVEL_MAINTAINER "$ENV{QUORVEL_MAINTAINER}")
endif()
configure_file(${QUORVEL_CHANGELOG_IN} ${QUORVEL_CHANGELOG_WORK}/changelog @ONLY)
# Reproducibly: no name or time in the gzip header.
execute_process(COMMAND gzip -9 -n -f ${QUORVEL_CHANGELOG_WORK}/changelog COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL ${QUORVEL_CHANGELOG_WORK}/changelog.gz DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUORVEL_DOC_DIR}")
