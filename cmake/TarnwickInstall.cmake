# Installs the program as Linux programs are: bin/ under its Linux name, the bridge in its private
# library folder, the notices in its share folder, and the desktop entry, icons and AppStream
# metadata under the program's app id. CPack makes the Debian package from the same rules.
include(GNUInstallDirs)

set(TARNWICK_APP_ID app.hollowmarsh.bar)
set(TARNWICK_INSTALLED_NAME tarnwick-pennant)
set(TARNWICK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
# Kept beside the program's prefix, not in a triplet folder: the program finds it from its own path.
set(TARNWICK_PRIVATE_LIBDIR lib/${TARNWICK_INSTALLED_NAME})
set(TARNWICK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/${TARNWICK_INSTALLED_NAME})

if(TARGET TarnwickBar)
    install(PROGRAMS $<TARGET_FILE:TarnwickBar> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME ${TARNWICK_INSTALLED_NAME})
    # A renamed program is not a target install, which `--strip` would strip by itself.
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${TARNWICK_INSTALLED_NAME}\")
        endif()")
endif()
if(TARGET TarnwickMediaBridge)
    install(TARGETS TarnwickMediaBridge LIBRARY DESTINATION ${TARNWICK_PRIVATE_LIBDIR})
    install(FILES ${CMAKE_SOURCE_DIR}/TarnwickMediaBridge/tarnwick-media-bridge.pl
        DESTINATION ${TARNWICK_PRIVATE_LIBDIR})
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/Resources/Acknowledgements DESTINATION ${TARNWICK_SHARE_DIR} OPTIONAL)

install(FILES ${TARNWICK_PACKAGING_DIR}/${TARNWICK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TARNWICK_PACKAGING_DIR}/${TARNWICK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TARNWICK_PACKAGING_DIR}/${TARNWICK_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The fixed sizes launchers and menus ask for, drawn from the scalable icon.
find_program(TARNWICK_RSVG_CONVERT rsvg-convert)
if(TARNWICK_RSVG_CONVERT)
    foreach(size 16 24 32 48 64 128 256)
        set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${TARNWICK_APP_ID}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
            COMMAND ${TARNWICK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
                ${TARNWICK_PACKAGING_DIR}/${TARNWICK_APP_ID}.svg
            DEPENDS ${TARNWICK_PACKAGING_DIR}/${TARNWICK_APP_ID}.svg VERBATIM)
        list(APPEND TARNWICK_ICON_PNGS ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(TarnwickIcons ALL DEPENDS ${TARNWICK_ICON_PNGS})
endif()

# The Debian package's own documents: the copyright and a compressed changelog.
set(TARNWICK_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${TARNWICK_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${TARNWICK_PACKAGING_DIR}/changelog ${TARNWICK_CHANGELOG}
    DEPENDS ${TARNWICK_PACKAGING_DIR}/changelog VERBATIM)
add_custom_target(TarnwickChangelog ALL DEPENDS ${TARNWICK_CHANGELOG})
set(TARNWICK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${TARNWICK_INSTALLED_NAME})
install(FILES ${TARNWICK_PACKAGING_DIR}/copyright ${TARNWICK_CHANGELOG} DESTINATION ${TARNWICK_DOC_DIR})

# The manual page, compressed as Debian keeps them.
configure_file(${TARNWICK_PACKAGING_DIR}/${TARNWICK_INSTALLED_NAME}.1.in
    ${CMAKE_BINARY_DIR}/packaging/${TARNWICK_INSTALLED_NAME}.1 @ONLY)
set(TARNWICK_MANUAL_PAGE ${CMAKE_BINARY_DIR}/packaging/${TARNWICK_INSTALLED_NAME}.1.gz)
add_custom_command(OUTPUT ${TARNWICK_MANUAL_PAGE}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/packaging/${TARNWICK_INSTALLED_NAME}.1
        ${TARNWICK_MANUAL_PAGE}
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/${TARNWICK_INSTALLED_NAME}.1 VERBATIM)
add_custom_target(TarnwickManualPage ALL DEPENDS ${TARNWICK_MANUAL_PAGE})
install(FILES ${TARNWICK_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARNWICK_INSTALLED_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tarnwick Pennant maintainers <maintainers@users.noreply.c-seed-fc24b142.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small live modules in a bar along the top of the screen")
set(CPACK_PACKAGE_DESCRIPTION "Tarnwick Pennant puts small live modules into a thin bar along the top
of the screen: this computer's own figures, calendar and clocks, timers,
keep awake, now playing, notes, to-dos, weather, AI-tool usage limits, git,
local servers and containers, each an item of its own. A click on most items
opens a small panel under them; keep awake, appearance, the stopwatch and the
colour picker act on the click instead, and this computer's own figures are
only looked at.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries opened on first use (OnDemandLibrary) are not among the program's linked ones,
# where the package's other library dependencies are found.
set(TARNWICK_ON_DEMAND_PACKAGES "libcurl4, libpulse0, libcanberra0, libheif1, libwebp7, libtiff6, libgif7, libecal-2.0-2")
# What it runs or reads rather than links: the opener, the socket and process tools, the symbol
# font the items draw with, the text font every figure is drawn in (its digits share one advance,
# so a changing figure keeps its width), and the certificate authorities every HTTPS request
# (weather, the code host) is checked against, absent from a minimal install (perl, which hosts
# the bridge, is essential). scripts/check-package checks that the package declares each.
set(TARNWICK_READ_PACKAGES
    "xdg-utils, iproute2, procps, fonts-material-design-icons-iconfont, fonts-dejavu-core, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TARNWICK_READ_PACKAGES}, ${TARNWICK_ON_DEMAND_PACKAGES}")
# The location service is asked over the bus, not linked: without it a place is a city chosen by hand.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gh, libglib2.0-bin, evolution-data-server, geoclue-2.0")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://hollowmarsh.app")
set(CPACK_POST_BUILD_SCRIPTS ${TARNWICK_PACKAGING_DIR}/without-ldconfig.cmake)
include(CPack)
