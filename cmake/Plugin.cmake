# The plug-in target. Its shared-code library (target Lumaspan) holds JUCE and
# all of our sources; the VST3, the LV2 and the standalone app wrap it, and
# tests, benchmarks and tools link it through lumaspan_shared so that JUCE is
# compiled once per build tree.

# The LV2 identity. Only an identifier: it must never change once released,
# or hosts lose the plug-in in saved sessions.
set(LUMASPAN_LV2_URI "https://orvalen.example/plugins/klv-lumaspan")

# Sanitizer trees test the code through the VST3 and the test executables; the
# LV2's post-build helper and the app would only run instrumented there.
if(LUMASPAN_SANITIZE)
    set(LUMASPAN_FORMATS VST3)
else()
    set(LUMASPAN_FORMATS VST3 LV2 Standalone)
endif()

juce_add_plugin(Lumaspan
    PRODUCT_NAME "KLV Lumaspan"
    COMPANY_NAME "Orvalen"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Orvl
    PLUGIN_CODE Klvl
    FORMATS ${LUMASPAN_FORMATS}
    LV2URI "${LUMASPAN_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx Analyzer
    COPY_PLUGIN_AFTER_BUILD FALSE)

lumaspan_quiet_framework_units()

file(GLOB_RECURSE LUMASPAN_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/source/*.cpp"
    "${CMAKE_SOURCE_DIR}/source/*.h")
target_sources(Lumaspan PRIVATE ${LUMASPAN_SOURCES})
# We never unmask floating-point exceptions, so the compiler may work out both
# sides of a choice and vectorise loops holding one; values do not change.
set_property(SOURCE ${LUMASPAN_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fno-trapping-math)
target_include_directories(Lumaspan PUBLIC "${CMAKE_SOURCE_DIR}/source")
# The meter shares the loudness library's constants (header only).
target_include_directories(Lumaspan PUBLIC "${CMAKE_SOURCE_DIR}/libs")

target_compile_definitions(Lumaspan PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_JACK=1)
# Debian's JUCE writes the product name into JuceLV2Defines.h instead of the
# URI unless the definition is given here too.
target_compile_definitions(Lumaspan PUBLIC JucePlugin_LV2URI="${LUMASPAN_LV2_URI}")

# juce_dsp needs juce_audio_formats, whose FLAC and Ogg readers Debian links
# against the system codecs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMASPAN_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

# SLEEF: the vectorised exponentials and logarithms of the analysis pass. Its
# AVX2 kernels have a translation unit of their own, called only after a CPU
# check, so the module still runs on any x86-64.
# Its header sits on the default include path; linking the library by name
# keeps the framework's compile lines (and their cached objects) unchanged.
find_library(LUMASPAN_SLEEF_LIBRARY sleef REQUIRED)
# FFTW (single precision): the analysis and scope transforms.
pkg_check_modules(LUMASPAN_FFTW REQUIRED IMPORTED_TARGET fftw3f)
# Xlib: the editor reads the desktop's scale (X resources, XSETTINGS), which
# the framework reads only for an app of its own.
pkg_check_modules(LUMASPAN_X11 REQUIRED IMPORTED_TARGET x11)
# No multiply-add contraction there, so the AVX2 band means round as the
# portable ones do, bit for bit.
set_property(SOURCE "${CMAKE_SOURCE_DIR}/source/analysis/VectorMathAvx2.cpp"
    APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mfma -ffp-contract=off)

target_link_libraries(Lumaspan
    PRIVATE
        ${LUMASPAN_SLEEF_LIBRARY}
        PkgConfig::LUMASPAN_FFTW
        PkgConfig::LUMASPAN_CODECS
        PkgConfig::LUMASPAN_X11
        LumaspanResources
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# A module with unresolved symbols would link and then fail inside a host, so
# it links with --no-undefined (JUCE adds it too). Sanitizer builds are the
# exception: their runtime comes from the executable that loads the module.
target_link_options(Lumaspan_VST3 PRIVATE
    -Wl,--no-undefined
    "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/vst3-exports.map")
if(LUMASPAN_SANITIZE)
    target_link_options(Lumaspan_VST3 PRIVATE -Wl,-z,undefs)
endif()
set_target_properties(Lumaspan_VST3 PROPERTIES LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/vst3-exports.map")

if(TARGET Lumaspan_LV2)
    # The LV2 module exports the plug-in and UI descriptors; JUCE's helper runs it
    # after linking to write the bundle's .ttl files.
    target_link_options(Lumaspan_LV2 PRIVATE
        -Wl,--no-undefined
        "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/lv2-exports.map")
    set_target_properties(Lumaspan_LV2 PROPERTIES
        PREFIX ""
        LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/lv2-exports.map")

    # The standalone app: the framework's window and audio set-up around the same
    # processor, with our own application object (standalone/).
    target_sources(Lumaspan_Standalone PRIVATE
        "${CMAKE_SOURCE_DIR}/standalone/StandaloneApp.cpp"
        "${CMAKE_SOURCE_DIR}/standalone/AppWindow.cpp"
        "${CMAKE_SOURCE_DIR}/standalone/DevicePlayHead.cpp"
        "${CMAKE_SOURCE_DIR}/standalone/TerminationSignal.cpp"
        "${CMAKE_SOURCE_DIR}/standalone/ToneFade.cpp")
    target_include_directories(Lumaspan_Standalone PRIVATE "${CMAKE_SOURCE_DIR}/standalone")
    target_compile_definitions(Lumaspan_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    set_target_properties(Lumaspan_Standalone PROPERTIES
        OUTPUT_NAME lumaspan
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()

# Everything an executable needs to use the plug-in's shared code in-process:
# the same include paths and definitions, the archive, and the system
# libraries JUCE's module targets would otherwise bring in.
add_library(lumaspan_shared INTERFACE)
target_include_directories(lumaspan_shared INTERFACE
    $<TARGET_PROPERTY:Lumaspan,INCLUDE_DIRECTORIES>)
target_compile_definitions(lumaspan_shared INTERFACE
    $<TARGET_PROPERTY:Lumaspan,COMPILE_DEFINITIONS>)
pkg_check_modules(LUMASPAN_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LUMASPAN_ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(lumaspan_shared INTERFACE
    Lumaspan
    LumaspanResources
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PkgConfig::LUMASPAN_CODECS
    ${LUMASPAN_SLEEF_LIBRARY}
    PkgConfig::LUMASPAN_FFTW
    PkgConfig::LUMASPAN_X11
    PkgConfig::LUMASPAN_FREETYPE
    PkgConfig::LUMASPAN_ALSA
    juce::juce_recommended_config_flags
    ${CMAKE_DL_LIBS} pthread rt)

# Where the built modules live; tests and tools load them from here.
set(LUMASPAN_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Lumaspan_artefacts/$<CONFIG>/VST3/KLV Lumaspan.vst3")
set(LUMASPAN_LV2_BUNDLE "${CMAKE_BINARY_DIR}/Lumaspan_artefacts/$<CONFIG>/LV2/KLV Lumaspan.lv2")
