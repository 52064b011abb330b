# The fuzzers need clang's libFuzzer and only make sense with AddressSanitizer,
# so they exist only in the asan build tree.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND LUMASPAN_SANITIZE MATCHES "address")
    add_executable(lumaspan_state_fuzzer "${CMAKE_CURRENT_LIST_DIR}/StateFuzzer.cpp")
    target_link_libraries(lumaspan_state_fuzzer PRIVATE lumaspan_shared)
    target_compile_options(lumaspan_state_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(lumaspan_state_fuzzer PRIVATE -fsanitize=fuzzer)
    # Coverage feedback from the code that parses the state block.
    set_source_files_properties("${CMAKE_SOURCE_DIR}/source/processor/StateFormat.cpp"
        DIRECTORY "${CMAKE_SOURCE_DIR}"
        PROPERTIES COMPILE_OPTIONS "-fsanitize=fuzzer-no-link")

    set(LUMASPAN_FUZZ_SECONDS 60 CACHE STRING "How long ctest runs each fuzzer")
    add_test(NAME state_fuzzer
        COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:lumaspan_state_fuzzer>
            -max_total_time=${LUMASPAN_FUZZ_SECONDS} -max_len=4096 -timeout=5 -print_final_stats=1
            "${CMAKE_BINARY_DIR}/fuzz-corpus" "${CMAKE_CURRENT_LIST_DIR}/corpus")
    set_tests_properties(state_fuzzer PROPERTIES LABELS fuzz TIMEOUT 600)
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz-corpus")

    # State blocks through the built VST3 module, so that they pass the
    # framework's wrapper (the patched copy) first, as a host's project does.
    # Coverage from the wrapper and from the trailer checks.
    add_executable(lumaspan_vst3_state_fuzzer
        "${CMAKE_CURRENT_LIST_DIR}/Vst3StateFuzzer.cpp" "${CMAKE_SOURCE_DIR}/source/processor/Vst3StateTrailer.cpp")
    target_include_directories(lumaspan_vst3_state_fuzzer PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/source")
    target_include_directories(lumaspan_vst3_state_fuzzer SYSTEM PRIVATE
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
    target_compile_definitions(lumaspan_vst3_state_fuzzer PRIVATE
        "LUMASPAN_VST3_MODULE=\"${LUMASPAN_VST3_BUNDLE}/Contents/x86_64-linux/KLV Lumaspan.so\"")
    target_compile_options(lumaspan_vst3_state_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(lumaspan_vst3_state_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(lumaspan_vst3_state_fuzzer PRIVATE ${CMAKE_DL_LIBS})
    add_dependencies(lumaspan_vst3_state_fuzzer Lumaspan_VST3)
    set_property(SOURCE "${CMAKE_SOURCE_DIR}/source/processor/Vst3StateTrailer.cpp" "${LUMASPAN_PATCHED_VST3_WRAPPER}"
        DIRECTORY "${CMAKE_SOURCE_DIR}"
        APPEND PROPERTY COMPILE_OPTIONS "-fsanitize=fuzzer-no-link")
    add_test(NAME vst3_state_fuzzer
        COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:lumaspan_vst3_state_fuzzer>
            -max_total_time=${LUMASPAN_FUZZ_SECONDS} -max_len=1024 -timeout=5 -print_final_stats=1
            "${CMAKE_BINARY_DIR}/vst3-fuzz-corpus" "${CMAKE_CURRENT_LIST_DIR}/vst3-corpus")
    set_tests_properties(vst3_state_fuzzer PROPERTIES LABELS fuzz TIMEOUT 600)
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/vst3-fuzz-corpus")

    # The analyse tool's file reading, built here from its own sources so that
    # coverage guides the fuzzer through our checks (the codec libraries are
    # not instrumented; their crashes, hangs and blow-ups are still caught).
    if(LUMASPAN_AUDIO_READING_SOURCES)
        pkg_check_modules(LUMASPAN_FUZZ_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
        pkg_check_modules(LUMASPAN_FUZZ_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
        pkg_check_modules(LUMASPAN_FUZZ_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
        add_executable(lumaspan_audio_file_fuzzer
            "${CMAKE_CURRENT_LIST_DIR}/AudioFileFuzzer.cpp" ${LUMASPAN_AUDIO_READING_SOURCES})
        target_include_directories(lumaspan_audio_file_fuzzer PRIVATE "${CMAKE_SOURCE_DIR}/libs")
        target_link_libraries(lumaspan_audio_file_fuzzer PRIVATE PkgConfig::LUMASPAN_FUZZ_SNDFILE PkgConfig::LUMASPAN_FUZZ_MPG123
            PkgConfig::LUMASPAN_FUZZ_FFMPEG ${CMAKE_DL_LIBS})
        target_compile_options(lumaspan_audio_file_fuzzer PRIVATE -fsanitize=fuzzer)
        target_link_options(lumaspan_audio_file_fuzzer PRIVATE -fsanitize=fuzzer)
        add_test(NAME audio_file_fuzzer
            COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=quarantine_size_mb=64
                "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/codec-leaks.supp"
                $<TARGET_FILE:lumaspan_audio_file_fuzzer>
                -max_total_time=${LUMASPAN_FUZZ_SECONDS} -max_len=65536 -timeout=5
                -rss_limit_mb=512 -malloc_limit_mb=512 -print_final_stats=1
                "${CMAKE_BINARY_DIR}/audio-fuzz-corpus" "${CMAKE_CURRENT_LIST_DIR}/audio-corpus")
        set_tests_properties(audio_file_fuzzer PROPERTIES LABELS fuzz TIMEOUT 600)
        file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/audio-fuzz-corpus")
    endif()
endif()
