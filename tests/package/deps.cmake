# The Debian package built from this build tree by cpack, unpacked and run.
# A sanitized build is not what users install: there the test skips.
target_compile_definitions(tests_${_name} PRIVATE
  MORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
  MORVANE_CPACK="${CMAKE_CPACK_COMMAND}"
  MORVANE_VERSION="${PROJECT_VERSION}"
  $<$<BOOL:${MORVANE_SANITIZE}>:MORVANE_SANITIZED_BUILD>)
add_dependencies(tests_${_name} morvane-sim morvane-host morvane-strings morvane_languages morvane_package_files)
