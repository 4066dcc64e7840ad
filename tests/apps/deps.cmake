# The tools and the libraries they read are built before these tests.
add_dependencies(tests_${_name} morvane-strings morvane-reg morvane_languages)
