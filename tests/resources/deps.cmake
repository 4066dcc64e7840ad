# The shipped language libraries are what these tests read.
add_dependencies(tests_${_name} morvane_languages)
