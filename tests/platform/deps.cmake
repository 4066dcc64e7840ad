# The shipped libraries are read by these tests.
add_dependencies(tests_${_name} morvane_languages)
