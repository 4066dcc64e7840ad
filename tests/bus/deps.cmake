# The agent in its own process, reached over a private bus.
target_link_libraries(tests_${_name} PRIVATE morvane_bus morvane_sim)
target_sources(tests_${_name} PRIVATE ${PROJECT_SOURCE_DIR}/apps/morvane-sim/ProcessRun.cpp)
target_include_directories(tests_${_name} PRIVATE ${PROJECT_SOURCE_DIR}/apps/morvane-sim)
add_dependencies(tests_${_name} morvane-agent morvane-sim)
