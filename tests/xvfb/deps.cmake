# The operator windows on a real X display: the tests start their own Xvfb and
# drive `morvane-sim gui` with real key and mouse events (xdotool, XTEST).
add_dependencies(tests_${_name} morvane-sim morvane_languages)
