# The Python module and the catalogue, run by Debian's python3 from the build
# tree's package (label python). The catalogue tests start a local Dask
# cluster of two worker processes.
if(LUMASPAN_PYTHON_DIR AND TARGET lumaspan-analyse AND NOT LUMASPAN_SANITIZE)
    add_test(NAME python.module_and_catalogue
        COMMAND /usr/bin/python3 -m unittest discover -v -s "${CMAKE_CURRENT_LIST_DIR}" -p "test_*.py")
    set_tests_properties(python.module_and_catalogue PROPERTIES
        LABELS python
        TIMEOUT 900
        ENVIRONMENT "PYTHONPATH=${LUMASPAN_PYTHON_DIR};LUMASPAN_ANALYSE=$<TARGET_FILE:lumaspan-analyse>;LUMASPAN_CATALOGUE=${LUMASPAN_PYTHON_DIR}/lumaspan-catalogue")
endif()
