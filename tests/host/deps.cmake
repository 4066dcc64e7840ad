# The host's side of the contract, over the simulated machine's test doubles.
target_link_libraries(tests_${_name} PRIVATE morvane_testdoubles)
target_link_libraries(tests_${_name} PRIVATE morvane_hostapp)
