# Installs the programs, the libraries with their headers, and a package configuration, so that another
# CMake project can use the web layer with find_package(vesk) and link vesk::http and the others.
include(CMakePackageConfigHelpers)

install(TARGETS vesk vesk-users vesk-config RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

get_property(vesk_exported GLOBAL PROPERTY VESK_EXPORTED_TARGETS)
install(TARGETS vesk_base ${vesk_exported} EXPORT vesk-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir text ctx json errors platform net metrics args log cli config http websocket auth api internal)
  vesk_install_headers(${dir})
endforeach()

set(vesk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vesk)
install(EXPORT vesk-targets NAMESPACE vesk:: FILE vesk-targets.cmake DESTINATION ${vesk_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vesk-config.cmake.in
                              ${PROJECT_BINARY_DIR}/vesk-config.cmake INSTALL_DESTINATION ${vesk_cmake_dir})
install(FILES ${PROJECT_BINARY_DIR}/vesk-config.cmake ${PROJECT_SOURCE_DIR}/cmake/VeskDependencies.cmake
              ${PROJECT_SOURCE_DIR}/cmake/Findsodium.cmake DESTINATION ${vesk_cmake_dir})

include(${PROJECT_SOURCE_DIR}/cmake/VeskPackage.cmake)
