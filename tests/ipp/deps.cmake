# I++ DME: protocol, server and client over loopback sockets.
target_link_libraries(tests_${_name} PRIVATE morvane_ipp)
