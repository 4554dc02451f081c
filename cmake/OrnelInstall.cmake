# cmake --install: headers, the library, a CMake package config and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS ornel_core EXPORT OrnelTargets
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Only the public headers, under <ornel/...>, beside the generated version.h and ornel.h.
foreach(h ${ORNEL_PUBLIC_HEADERS})
  get_filename_component(hdir ${h} DIRECTORY)
  install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ornel/${hdir})
endforeach()
install(FILES ${ORNEL_INCLUDE_ROOT}/ornel/version.h ${ORNEL_INCLUDE_ROOT}/ornel/ornel.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ornel)
install(EXPORT OrnelTargets NAMESPACE Ornel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ornel)

# The widgets library: its own export set, loaded by find_package(Ornel COMPONENTS widgets),
# so a consumer of the core alone never needs Qt.
if(ORNEL_BUILD_WIDGETS)
  install(TARGETS ornel_widgets EXPORT OrnelWidgetsTargets
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(h ${ORNEL_WIDGETS_HEADERS})
    get_filename_component(hdir ${h} DIRECTORY)
    install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ornel/${hdir})
  endforeach()
  install(FILES ${ORNEL_INCLUDE_ROOT}/ornel/ornel_widgets.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ornel)
  install(EXPORT OrnelWidgetsTargets NAMESPACE Ornel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ornel)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ornel_widgets.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ornel_widgets.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ornel_widgets.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/OrnelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrnelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ornel)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrnelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrnelConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/OrnelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ornel)

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ornel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ornel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ornel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
