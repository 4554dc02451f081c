# A program built against an installed Ornel through find_package.
cmake_minimum_required(VERSION 3.25)
project(ornel_consumer CXX)
find_package(Ornel REQUIRED)
add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE Ornel::ornel_core)
