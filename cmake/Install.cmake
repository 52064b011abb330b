# What `cmake --install` puts under the prefix, and the Debian package CPack
# builds from it: the VST3 and LV2 bundles where hosts look for them, the
# standalone app and the analyse tool in bin/. The host tool and the art
# generator are development tools and stay out.
include(GNUInstallDirs)

# Hosts search <prefix>/lib/vst3 and <prefix>/lib/lv2, without a multiarch part.
install(DIRECTORY "${LUMASPAN_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS COMPONENT lumaspan)
if(TARGET Lumaspan_LV2)
    install(DIRECTORY "${LUMASPAN_LV2_BUNDLE}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS COMPONENT lumaspan)
    install(TARGETS Lumaspan_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT lumaspan)
endif()
if(TARGET lumaspan-analyse)
    install(TARGETS lumaspan-analyse RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT lumaspan)
endif()
install(FILES "${CMAKE_SOURCE_DIR}/packaging/lumaspan.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT lumaspan)
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" "${CMAKE_SOURCE_DIR}/resources/fonts/OFL.txt"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/lumaspan" COMPONENT lumaspan)

set(CPACK_PACKAGE_NAME "lumaspan")
set(CPACK_PACKAGE_VENDOR "Orvalen")
set(CPACK_PACKAGE_CONTACT "Orvalen <lumaspan@orvalen.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KLV Lumaspan: stereo spectrum analyser and loudness meter (VST3, LV2, app)")
set(CPACK_PACKAGE_DESCRIPTION
    "A stereo spectrum analyser and loudness meter: VST3 and LV2 plug-ins, a standalone app that\n\
watches an audio input, and lumaspan-analyse, which measures audio files.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_LICENSE "GPL-3.0-or-later")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor draws its text with the system's sans-serif, found through
# /etc/fonts/fonts.conf; dpkg-shlibdeps adds the libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fontconfig-config")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ardour | carla | qtractor")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")

# Four packages: the plug-ins, app and tool; the loudness library; its header
# and pkg-config file for building against it; and the Python module with the
# catalogue program.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lumaspan loudness loudness_dev python)
set(CPACK_DEBIAN_LUMASPAN_PACKAGE_NAME "lumaspan")
set(CPACK_DEBIAN_LOUDNESS_PACKAGE_NAME "liblumaspan-loudness${LUMASPAN_LOUDNESS_SOVERSION}")
set(CPACK_DEBIAN_LOUDNESS_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_LOUDNESS_PACKAGE_DEPENDS "")
set(CPACK_COMPONENT_LOUDNESS_DESCRIPTION
    "KLV Lumaspan loudness library\nITU-R BS.1770 / EBU R 128 loudness measurement, as a C library.")
set(CPACK_DEBIAN_LOUDNESS_DEV_PACKAGE_NAME "liblumaspan-loudness-dev")
set(CPACK_DEBIAN_LOUDNESS_DEV_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_LOUDNESS_DEV_PACKAGE_DEPENDS
    "liblumaspan-loudness${LUMASPAN_LOUDNESS_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_LOUDNESS_DEV_DESCRIPTION
    "KLV Lumaspan loudness library: development files\nThe C header and pkg-config file of liblumaspan-loudness.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-lumaspan")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
# dpkg-shlibdeps cannot see the library in its sibling package, so the
# module's dependencies are named here.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "liblumaspan-loudness${LUMASPAN_LOUDNESS_SOVERSION} (= ${PROJECT_VERSION}), lumaspan (= ${PROJECT_VERSION}), \
libc6, libstdc++6, python3 (>= 3.11), python3 (<< 3.12), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-distributed")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python module of KLV Lumaspan's loudness measurement, and lumaspan-catalogue")
include(CPack)
