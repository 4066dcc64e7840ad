# I++ DME: protocol, server and client over loopback sockets.
target_link_libraries(tests_${_name} PRIVATE morvane_testdoubles morvane_hostapp)
# The serve-ipp tests start the simulator's executable.
add_dependencies(tests_${_name} morvane-sim morvane-host)
# Memory measured from outside means nothing under the sanitizers.
target_compile_definitions(tests_${_name} PRIVATE $<$<BOOL:${MORVANE_SANITIZE}>:MORVANE_SANITIZED_BUILD>)
