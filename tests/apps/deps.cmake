# The programs and the libraries they list are built before these tests.
add_dependencies(tests_${_name} morvane-strings morvane-sim morvane_languages)
target_compile_definitions(tests_${_name} PRIVATE MORVANE_VERSION="${PROJECT_VERSION}")
