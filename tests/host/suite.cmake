# Tests through the built modules as real hosts see them: our host tool on the
# framework's VST3 and LV2 hosting, Ardour's VST3 scanner, lilv's LV2 tools,
# headless Ardour sessions, the standalone app on a virtual display, and the
# Debian package unpacked into a temporary root.

if(NOT TARGET lumaspan_host)
    return()
endif()

# The module must report the version string of the SDK it is built with.
set(LUMASPAN_VST_TYPES_HEADER "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/vsttypes.h")
file(STRINGS "${LUMASPAN_VST_TYPES_HEADER}" LUMASPAN_SDK_VERSION_LINE REGEX "^#define[ \t]+kVstVersionString")
string(REGEX REPLACE ".*kVstVersionString[ \t]+\"([^\"]*)\".*" "\\1" LUMASPAN_EXPECTED_SDK_VERSION "${LUMASPAN_SDK_VERSION_LINE}")
if(NOT LUMASPAN_EXPECTED_SDK_VERSION MATCHES "^VST ")
    message(FATAL_ERROR "kVstVersionString not found in ${LUMASPAN_VST_TYPES_HEADER}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LUMASPAN_VST_TYPES_HEADER}")

set(host_checks "${CMAKE_CURRENT_LIST_DIR}/host-checks.sh")
set(host_tool "$<TARGET_FILE:lumaspan_host>")

# ctest does not build; this first test brings the modules, the app and the
# tools up to date.
set(host_built_targets Lumaspan_VST3 Lumaspan_LV2 Lumaspan_Standalone lumaspan_host)
if(TARGET lumaspan-analyse)
    list(APPEND host_built_targets lumaspan-analyse)
endif()
add_test(NAME host.build
    COMMAND "${CMAKE_COMMAND}" --build "${CMAKE_BINARY_DIR}" --target ${host_built_targets})
set_tests_properties(host.build PROPERTIES FIXTURES_SETUP lumaspan_host_built LABELS host TIMEOUT 1800)

foreach(check identity layouts parameters programs fresh_state restore_state pass_through command_line bad_hex options
        version_help no_display state_file ardour_scan)
    add_test(NAME host.${check}
        COMMAND bash "${host_checks}" ${check} "${host_tool}" "${LUMASPAN_VST3_BUNDLE}" "${LUMASPAN_EXPECTED_SDK_VERSION}")
    set_tests_properties(host.${check} PROPERTIES FIXTURES_REQUIRED lumaspan_host_built LABELS host TIMEOUT 120)
endforeach()

# The same state block through the framework's LV2 hosting. An empty home: a
# copy installed in ~/.lv2 would hide the build's bundle from every LV2 host.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/test-home")
foreach(check fresh_state restore_state)
    add_test(NAME host.lv2_${check}
        COMMAND bash "${host_checks}" ${check} "${host_tool}" "${LUMASPAN_LV2_BUNDLE}" "${LUMASPAN_EXPECTED_SDK_VERSION}")
    set_tests_properties(host.lv2_${check} PROPERTIES FIXTURES_REQUIRED lumaspan_host_built LABELS host TIMEOUT 120
        ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home")
endforeach()
foreach(check lilv identity pass_through shadowed)
    add_test(NAME host.lv2_${check}
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/lv2-checks.sh" ${check} "${host_tool}" "${LUMASPAN_LV2_BUNDLE}" "${LUMASPAN_LV2_URI}")
    set_tests_properties(host.lv2_${check} PROPERTIES FIXTURES_REQUIRED lumaspan_host_built LABELS host TIMEOUT 120)
endforeach()

# Headless Ardour: the plug-in (VST3 by name, LV2 by URI) on a stereo track,
# audio checked sample by sample behind it, state saved and reopened in a
# second process.
add_test(NAME host.ardour_session
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/ardour-session.sh" "${LUMASPAN_VST3_BUNDLE}")
add_test(NAME host.ardour_session_lv2
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/ardour-session.sh" "${LUMASPAN_LV2_BUNDLE}" "${LUMASPAN_LV2_URI}")
set_tests_properties(host.ardour_session host.ardour_session_lv2 PROPERTIES
    FIXTURES_REQUIRED lumaspan_host_built LABELS host TIMEOUT 300 RESOURCE_LOCK ardour_dummy_backend)

# The standalone app without an audio device: the editor in its window, and a
# clean exit on SIGTERM.
add_test(NAME host.standalone_app
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone-app.sh" "$<TARGET_FILE:Lumaspan_Standalone>"
        "${CMAKE_BINARY_DIR}/test-artefacts/standalone-app.png")
set_tests_properties(host.standalone_app PROPERTIES FIXTURES_REQUIRED lumaspan_host_built LABELS host TIMEOUT 120)

# The Debian package, unpacked and read by Ardour's scanner and lv2info.
if(TARGET lumaspan-analyse)
    add_test(NAME host.package
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/package.sh" "${CMAKE_BINARY_DIR}" "${LUMASPAN_LV2_URI}")
    set_tests_properties(host.package PROPERTIES FIXTURES_REQUIRED lumaspan_host_built LABELS host TIMEOUT 600)
endif()

# The hosted editor on a virtual display: opened and closed a hundred times while
# audio plays, then kept open for a screenshot.
add_test(NAME host.editor_screenshot
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/editor-screenshot.sh" "${host_tool}" "${LUMASPAN_VST3_BUNDLE}"
        "${CMAKE_BINARY_DIR}/test-artefacts/host-editor.png")
set_tests_properties(host.editor_screenshot PROPERTIES FIXTURES_REQUIRED lumaspan_host_built LABELS host TIMEOUT 180)

# Real hosts with their own windows, on a virtual display with a window
# manager, each test with its own display and JACK server: the LV2 in jalv's
# GTK and Qt front ends, the VST3 in Ardour's GUI, the standalone app under the
# ways desktops ask for 2x. Ardour's GUI lost its JACK server when another
# test's server ended, so the tests with a JACK server run one at a time.
set(real_host_artefacts "${CMAKE_BINARY_DIR}/test-artefacts/real-hosts")
if(TARGET lumaspan-analyse)
    set(jalv_window "${CMAKE_CURRENT_LIST_DIR}/jalv-window.sh")
    foreach(case gtk3:drawn gtk3:resize gtk3:readouts gtk3:hidpi qt5:resize)
        string(REPLACE ":" ";" parts "${case}")
        list(GET parts 0 front_end)
        list(GET parts 1 check)
        add_test(NAME realhost.jalv_${front_end}.${check}
            COMMAND bash "${jalv_window}" ${check} jalv.${front_end} "${LUMASPAN_LV2_BUNDLE}" "${LUMASPAN_LV2_URI}"
                "$<TARGET_FILE:lumaspan-analyse>" "${real_host_artefacts}")
        set_tests_properties(realhost.jalv_${front_end}.${check} PROPERTIES
            FIXTURES_REQUIRED lumaspan_host_built LABELS "host;realhost" SKIP_RETURN_CODE 77 TIMEOUT 180
            RESOURCE_LOCK jack_servers)
    endforeach()
    # The VST3 in Ardour's GUI on JACK, opened from the mixer and resized.
    add_test(NAME realhost.ardour_vst3.window
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/ardour-window.sh" "${LUMASPAN_VST3_BUNDLE}"
            "$<TARGET_FILE:lumaspan-analyse>" "${real_host_artefacts}")
    set_tests_properties(realhost.ardour_vst3.window PROPERTIES
        FIXTURES_REQUIRED lumaspan_host_built LABELS "host;realhost" SKIP_RETURN_CODE 77 TIMEOUT 300
        RESOURCE_LOCK "ardour_dummy_backend;jack_servers")
endif()
# The app closed while its tone sounds, its output recorded from JACK: the
# window manager's close, SIGTERM and the menu's Quit.
foreach(way close-button sigterm menu)
    add_test(NAME realhost.standalone_close.${way}
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone-close.sh" ${way} "$<TARGET_FILE:Lumaspan_Standalone>"
            "${real_host_artefacts}")
    set_tests_properties(realhost.standalone_close.${way} PROPERTIES
        FIXTURES_REQUIRED lumaspan_host_built LABELS "host;realhost" SKIP_RETURN_CODE 77 TIMEOUT 120
        RESOURCE_LOCK jack_servers)
endforeach()
foreach(desktop plain xsettings xft-dpi gdk-scale)
    add_test(NAME realhost.standalone_scale.${desktop}
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone-scale.sh" ${desktop} "$<TARGET_FILE:Lumaspan_Standalone>"
            "${real_host_artefacts}")
    set_tests_properties(realhost.standalone_scale.${desktop} PROPERTIES
        FIXTURES_REQUIRED lumaspan_host_built LABELS "host;realhost" SKIP_RETURN_CODE 77 TIMEOUT 90)
endforeach()
