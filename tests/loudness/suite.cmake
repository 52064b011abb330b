# The loudness library as its users see it: installed, found through
# pkg-config, and in agreement with the analyse tool. Sanitizer trees leave it
# out, since a plain C compiler cannot link their instrumented library.
if(NOT LUMASPAN_SANITIZE AND TARGET lumaspan-analyse)
    add_test(NAME loudness.c_api_installed
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/capi-install.sh" "${CMAKE_BINARY_DIR}" $<TARGET_FILE:lumaspan-analyse>)
    set_tests_properties(loudness.c_api_installed PROPERTIES LABELS loudness TIMEOUT 300)
endif()
