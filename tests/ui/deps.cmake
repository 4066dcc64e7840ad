# The operator windows' tests: the Qt widgets, driven programmatically under
# their own main with a QApplication on the offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(tests_${_name} PRIVATE morvane_ui Qt6::Widgets Qt6::Test)
# The captions and messages come from the shipped language libraries.
add_dependencies(tests_${_name} morvane_languages)
