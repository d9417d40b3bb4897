# libkivra: the engine and the public C API, as a shared library (kivra.dll on
# Windows) and a static one, plus what `cmake --install` puts in place: the
# headers, a CMake package (find_package(KIVRA) -> KIVRA::kivra) and a
# pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

kivra_layer_objects(KIVRA_API_OBJECTS api)

add_library(kivra SHARED ${KIVRA_API_OBJECTS})
add_library(KIVRA::kivra ALIAS kivra)
set_target_properties(kivra PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(kivra PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(WIN32)
  # kivra.dll exports only what the API marks, and carries its runtimes.
  set_target_properties(kivra PROPERTIES PREFIX "")
  target_link_options(kivra PRIVATE -static -static-libgcc -static-libstdc++)
else()
  set(KIVRA_API_MAP ${PROJECT_SOURCE_DIR}/src/api/exports.map)
  target_link_options(kivra PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${KIVRA_API_MAP})
  if(NOT KIVRA_SANITIZE AND NOT KIVRA_TSAN)
    target_link_options(kivra PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET kivra APPEND PROPERTY LINK_DEPENDS ${KIVRA_API_MAP})
endif()
kivra_portable_module(kivra)

add_library(kivra_static STATIC ${KIVRA_API_OBJECTS})
add_library(KIVRA::kivra_static ALIAS kivra_static)
set_target_properties(kivra_static PROPERTIES OUTPUT_NAME kivra)
target_include_directories(kivra_static PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_definitions(kivra_static INTERFACE KIVRA_STATIC)
foreach(lib kivra kivra_static)
  set_target_properties(${lib} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()

install(TARGETS kivra kivra_static EXPORT KIVRATargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kivra DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KIVRATargets NAMESPACE KIVRA:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KIVRA)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KIVRAConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KIVRAConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KIVRA)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KIVRAConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KIVRAConfig.cmake ${CMAKE_BINARY_DIR}/KIVRAConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KIVRA)
# The pkg-config file finds its prefix from its own place: relocatable.
file(RELATIVE_PATH KIVRA_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kivra.pc.in ${CMAKE_BINARY_DIR}/kivra.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kivra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kivra)
