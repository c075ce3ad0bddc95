# Per-model builds. A library is built for one camera model, chosen by its USB
# product id (KYMLOR_PRODUCT, hexadecimal). Its names come from the model:
# the product's driver class in the sensor factory's table
# (src/sensors/SensorFactory.cpp) without the CSensor prefix ("7700QZ",
# "IMX273", "ModelL"); where several products share one driver class, each
# of them adds its product id ("IMX990_3260", "IMX990_3270"), so that no two
# models share a library or a settings key.

# A change of the table configures again, so that the names follow it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/sensors/SensorFactory.cpp)
file(STRINGS ${PROJECT_SOURCE_DIR}/src/sensors/SensorFactory.cpp kymlor_factory_rows
  REGEX "^ *\\{0x[0-9A-Fa-f]+, SensorClass::[A-Za-z0-9_]+,")
if(NOT kymlor_factory_rows)
  message(FATAL_ERROR "src/sensors/SensorFactory.cpp: no rows of the form {0x31E0, SensorClass::S7700QZ, ...} "
    "found; cmake/KymlorProduct.cmake reads the model names from them")
endif()

# out: the model name of product id (four hex digits), or "" when the
# factory has no row for it.
function(kymlor_product_model id out)
  string(TOUPPER "${id}" id)
  set(result "")
  set(sharing 0)
  set(class "")
  foreach(row ${kymlor_factory_rows})
    string(REGEX REPLACE "^ *\\{0x([0-9A-Fa-f]+), SensorClass::([A-Za-z0-9_]+),.*" "\\1;\\2" pair "${row}")
    list(GET pair 0 row_id)
    list(GET pair 1 row_class)
    string(TOUPPER "${row_id}" row_id)
    if(row_id STREQUAL id)
      set(class ${row_class})
    endif()
  endforeach()
  if(class STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  foreach(row ${kymlor_factory_rows})
    if(row MATCHES "SensorClass::${class},")
      math(EXPR sharing "${sharing} + 1")
    endif()
  endforeach()
  # The 7700QZ's enumerator carries a letter in front, as C++ names must.
  string(REGEX REPLACE "^S([0-9])" "\\1" result "${class}")
  if(sharing GREATER 1)
    set(result "${result}_${id}")
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Normalises a product id given as 31E0, 31e0 or 0x31E0; fails the
# configuration for an id the factory does not know.
function(kymlor_product_check id out_id out_model)
  string(TOUPPER "${id}" id)
  string(REGEX REPLACE "^0X" "" id "${id}")
  if(NOT id MATCHES "^[0-9A-F][0-9A-F][0-9A-F][0-9A-F]$")
    message(FATAL_ERROR "KYMLOR_PRODUCT: '${id}' is not a product id of four hexadecimal digits, such as 31E0")
  endif()
  kymlor_product_model(${id} model)
  if(model STREQUAL "")
    message(FATAL_ERROR "KYMLOR_PRODUCT: no camera model with product id ${id} in src/sensors/SensorFactory.cpp")
  endif()
  set(${out_id} ${id} PARENT_SCOPE)
  set(${out_model} ${model} PARENT_SCOPE)
endfunction()

# out: the generated source of product id, with its model's constants
# (cmake/product.cpp.in).
function(kymlor_product_source id out)
  kymlor_product_check(${id} KYMLOR_THIS_PRODUCT KYMLOR_THIS_MODEL)
  set(file ${CMAKE_BINARY_DIR}/product/product_${KYMLOR_THIS_PRODUCT}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/product.cpp.in ${file} @ONLY)
  set(${out} ${file} PARENT_SCOPE)
endfunction()

# The shipped library of one model: the exports (kymlor_api_objects, compiled
# once for every model), the model's generated source and the subsystems'
# static libraries. out: the target's name, KymlorSdk_<model>_USB3; dir: where
# the library file goes.
function(kymlor_product_library id dir out)
  kymlor_product_check(${id} pid model)
  kymlor_product_source(${pid} product_source)
  set(target KymlorSdk_${model}_USB3)
  add_library(${target} SHARED ${product_source})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE KYMLOR_BUILDING_DLL)
  # The model's own source comes first on the link line, so the default
  # model's definitions in kymlor_product are never taken from the archive.
  target_link_libraries(${target} PRIVATE kymlor_api_objects kymlor_instance)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    ARCHIVE_OUTPUT_DIRECTORY ${dir})
  if(UNIX AND NOT APPLE)
    # lib<name>.so.2.15.5.33 with the soname .so.2: programs bind to the
    # major version, and .so stays as the name to link with.
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/api/exports.map -Wl,--no-undefined -Wl,--exclude-libs,ALL)
  elseif(WIN32)
    # The module-definition file names the DLL: another model's copy names
    # its own.
    set(def ${PROJECT_SOURCE_DIR}/src/api/KymlorSdk_7700QZ_USB3.def)
    if(NOT model STREQUAL "7700QZ")
      file(READ ${def} text)
      string(REPLACE "KymlorSdk_7700QZ_USB3" "${target}" text "${text}")
      set(def ${CMAKE_BINARY_DIR}/product/${target}.def)
      file(CONFIGURE OUTPUT ${def} CONTENT "${text}" @ONLY)
    endif()
    kymlor_windows_dll(${target} ${def})
    # The settings dialogs' templates, English and Japanese.
    enable_language(RC)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/settings/Dialogs.rc)
    set(KYMLOR_MODEL ${model})
    kymlor_version_resource(${target} "Kymlor ${model} USB 3 camera library")
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()
