# Read by cpack for each package it makes. The maintainer scripts make /var/log/tessaly for the
# administrators' group: a Debian package whose program logs anywhere else would log where they
# may not write.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_RRI_LOG_DIRECTORY STREQUAL "/var/log/tessaly")
  message(FATAL_ERROR "The Debian package logs to /var/log/tessaly, but this build logs to "
                      "\"${CPACK_RRI_LOG_DIRECTORY}\" (empty: beside the program): configure "
                      "with -DRRI_LOG_DIRECTORY=/var/log/tessaly, as scripts/package.sh does")
endif()
