# The agent in its own process, reached over a private bus.
target_link_libraries(tests_${_name} PRIVATE morvane_testdoubles morvane_hostapp)
# LinkWireTest writes into sd-bus messages of its own.
target_link_libraries(tests_${_name} PRIVATE PkgConfig::SYSTEMD)
add_dependencies(tests_${_name} morvane-agent morvane-sim)

# The Python host of examples/ against the built agent, on a private bus.
find_program(MORVANE_DBUS_RUN_SESSION dbus-run-session)
if(MORVANE_DBUS_RUN_SESSION AND EXISTS /usr/bin/python3)
  file(WRITE ${CMAKE_BINARY_DIR}/tests/bus-session.conf
       "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
       "<servicedir>${MORVANE_DBUS_SERVICES_DIR}</servicedir>"
       "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
       "<allow own=\"*\"/><deny send_destination=\"org.freedesktop.DBus\""
       " send_interface=\"org.freedesktop.DBus.Monitoring\"/></policy></busconfig>\n")
  add_test(NAME bus_python_host
           COMMAND ${MORVANE_DBUS_RUN_SESSION} --config-file=${CMAKE_BINARY_DIR}/tests/bus-session.conf
                   -- /usr/bin/python3 ${PROJECT_SOURCE_DIR}/examples/host.py)
  set_tests_properties(bus_python_host PROPERTIES
                       ENVIRONMENT "MORVANE_AGENT_WINDOWS=none;MORVANE_REGISTRY=${CMAKE_BINARY_DIR}/tests/bus-python-registry"
                       TIMEOUT 120 PASS_REGULAR_EXPRESSION "points, AgentComplete\\(False\\)")
endif()

# A process of the same user that monitors a bus and tries to get at a
# creator's link (LinkIntruderTest).
add_executable(link-intruder ${CMAKE_CURRENT_LIST_DIR}/intruder/LinkIntruder.cpp)
target_link_libraries(link-intruder PRIVATE morvane_bus PkgConfig::SYSTEMD)
add_dependencies(tests_${_name} link-intruder)
