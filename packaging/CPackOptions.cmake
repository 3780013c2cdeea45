# Read by cpack: the maintainer given when packaging wins over the one configured.
if(DEFINED ENV{QUORVEL_MAINTAINER})
  set(CPACK_PACKAGE_CONTACT "$ENV{QUORVEL_MAINTAINER}")
endif()
