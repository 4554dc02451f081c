# Source lists of the libraries. Every .cpp in a layer folder belongs to ornel_core.
file(GLOB ORNEL_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/io/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/codecs/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/codecs/kit/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/proc/*.cpp)
set(ORNEL_HEADER_DIRS host core io codecs proc view)
# The widgets library: the Qt host adapters and the visual subsystems.
file(GLOB ORNEL_WIDGETS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/host/qt/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/view/*.cpp)
file(GLOB ORNEL_WIDGETS_HEADERS CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/host/qt/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/view/*.h)
