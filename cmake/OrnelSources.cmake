# Source lists of the libraries, by layer (scripts/check_layers.py holds the
# order: host -> core -> params -> proc -> codecs -> io -> widgets -> apps).
# Every .cpp of a core layer folder belongs to ornel_core.
file(GLOB_RECURSE ORNEL_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/params/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/proc/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/codecs/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/io/*.cpp)
# Folders linked into the build tree's <ornel/...> include tree.
set(ORNEL_HEADER_DIRS host core params proc codecs io widgets)
# The widgets library (Qt 6): everything under widgets/.
file(GLOB_RECURSE ORNEL_WIDGETS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/widgets/*.cpp)
# The installed headers of both libraries come from one list: cmake/public_headers.py.
