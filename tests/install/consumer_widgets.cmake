# A Qt program built against an installed Ornel's widgets library through find_package.
cmake_minimum_required(VERSION 3.25)
project(ornel_widgets_consumer CXX)
find_package(Ornel REQUIRED COMPONENTS widgets)
add_executable(consumer_widgets consumer_widgets.cpp)
target_link_libraries(consumer_widgets PRIVATE Ornel::ornel_widgets)
