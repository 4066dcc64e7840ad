# The tool and the libraries it lists are built before these tests.
add_dependencies(tests_${_name} morvane-strings morvane_languages)
