# The simulator's tests: they link the simulator and the host programs' library
# and run under their own main, which creates a QGuiApplication (the contour
# picture draws text).
target_link_libraries(tests_${_name} PRIVATE morvane_testdoubles morvane_hostapp)
