# The art generator's command line: it writes only into the folder it is given.
if(NOT TARGET lumaspan_artgen)
    return()
endif()

foreach(check help_and_version usage_errors writes_only_there)
    add_test(NAME artgen.${check}
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/artgen-checks.sh" ${check} "$<TARGET_FILE:lumaspan_artgen>"
            "${CMAKE_SOURCE_DIR}/resources" "${PROJECT_VERSION}")
    set_tests_properties(artgen.${check} PROPERTIES LABELS artgen TIMEOUT 300)
endforeach()
