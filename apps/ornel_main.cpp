// ornel: the command-line tool of the library.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "version") == 0)) {
        std::printf("ornel %s\n", ORNEL_VERSION_STRING);
        return 0;
    }
    std::printf("ornel %s - image components library\n", ORNEL_VERSION_STRING);
    std::printf("usage: ornel --version\n");
    return argc > 1 ? 2 : 0;
}
