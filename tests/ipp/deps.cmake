# I++ DME: protocol, server and client over loopback sockets.
target_link_libraries(tests_${_name} PRIVATE morvane_testdoubles morvane_hostapp)
# The serve-ipp tests start the simulator's executable.
add_dependencies(tests_${_name} morvane-sim morvane-host)
