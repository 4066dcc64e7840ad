# The host programs' library: options, registry, picture. They run under their
# own main, which creates a QGuiApplication (the contour picture draws text).
target_link_libraries(tests_${_name} PRIVATE morvane_testdoubles morvane_hostapp)
add_dependencies(tests_${_name} morvane-sim morvane-host)
