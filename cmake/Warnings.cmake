# Our code builds with the framework's recommended warnings and no warning at
# all; with LUMASPAN_WARNINGS_AS_ERRORS (on in the release preset, which CI
# uses) a new warning in our code fails the build.
option(LUMASPAN_WARNINGS_AS_ERRORS "Treat compiler warnings in our own sources as errors" OFF)
if(LUMASPAN_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

# The framework's own units (one .cpp per module, compiled into our targets)
# trip GCC 12's -Wdangling-pointer in juce_ListenerList.h, and the LV2 hosting
# libraries its -Wformat-overflow, and under clang its JACK loader (functions
# defined without prototypes) -Wmissing-prototypes; those warnings are turned off for those
# units alone, and the framework's units never fail the build.
file(GLOB LUMASPAN_FRAMEWORK_UNITS "${JUCE_MODULES_DIR}/*/*.cpp")
set(LUMASPAN_LV2_HOSTING_UNIT "${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp")

# Call once in every directory that creates a target compiling the framework.
function(lumaspan_quiet_framework_units)
    set_source_files_properties(${LUMASPAN_FRAMEWORK_UNITS} PROPERTIES
        COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>;-Wno-error")
    set_property(SOURCE "${LUMASPAN_LV2_HOSTING_UNIT}" APPEND PROPERTY
        COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-format-overflow>")
    set_property(SOURCE "${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp" APPEND PROPERTY
        COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:Clang>:-Wno-missing-prototypes>")
endfunction()
