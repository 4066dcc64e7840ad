# The programs and the libraries they read are built before these tests.
add_dependencies(tests_${_name} morvane-strings morvane-sim morvane-host morvane-reg morvane_languages)
target_compile_definitions(tests_${_name} PRIVATE MORVANE_VERSION="${PROJECT_VERSION}")
