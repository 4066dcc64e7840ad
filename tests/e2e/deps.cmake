# End-to-end: the agent scanning parts on the simulated CMM.
target_link_libraries(tests_${_name} PRIVATE morvane_testdoubles morvane_hostapp)
