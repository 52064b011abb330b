# Fixes to the framework, applied to the build tree's own copy of a framework
# file at configure time; the framework itself is Debian's and stays untouched.
# A patch that no longer applies (a new framework version) stops the configure.

# juce-vst3-state-trailer.patch: the VST3 wrapper reads the size of its private
# trailer from the state block and subtracts it unchecked, so a damaged project
# crashes or hangs the host before our code sees the state. The patched wrapper
# asks Vst3StateTrailer (source/processor) where the parts lie.
function(lumaspan_patch_vst3_wrapper)
    set(relative "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
    set(original "${JUCE_MODULES_DIR}/${relative}")
    set(patch_file "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-state-trailer.patch")
    set(scratch "${CMAKE_BINARY_DIR}/framework-patching")
    set(patched "${CMAKE_BINARY_DIR}/framework-patched/${relative}")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patch_file}")

    find_program(LUMASPAN_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE "${scratch}")
    file(MAKE_DIRECTORY "${scratch}/juce_audio_plugin_client/VST3")
    file(COPY_FILE "${original}" "${scratch}/${relative}")
    execute_process(
        COMMAND "${LUMASPAN_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=- -p1
            --directory "${scratch}" --input "${patch_file}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cmake/patches/juce-vst3-state-trailer.patch no longer applies to ${original}; "
            "the framework changed and the patch must be redone for it:\n${output}")
    endif()
    # Copied only when it differs, so that a configure does not rebuild the wrapper.
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/framework-patched/juce_audio_plugin_client/VST3")
    file(COPY_FILE "${scratch}/${relative}" "${patched}" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${scratch}")

    # Every target that links the framework's VST3 client compiles the patched
    # copy instead; its "../utility/..." includes resolve from the original folder.
    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
    list(APPEND sources "${patched}")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${sources}")
    target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3")

    set(LUMASPAN_FRAMEWORK_UNITS ${LUMASPAN_FRAMEWORK_UNITS} "${patched}" PARENT_SCOPE)
    set(LUMASPAN_PATCHED_VST3_WRAPPER "${patched}" PARENT_SCOPE)
endfunction()
