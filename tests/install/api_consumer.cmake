# Links the generated public-API programs against the installed package: one
# over the core library alone, one over the widgets library.
cmake_minimum_required(VERSION 3.25)
project(OrnelApiConsumer CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Ornel REQUIRED COMPONENTS widgets)
add_executable(api_core api_core.cpp)
target_link_libraries(api_core PRIVATE Ornel::ornel_core)
add_executable(api_widgets api_widgets.cpp)
target_link_libraries(api_widgets PRIVATE Ornel::ornel_widgets)
