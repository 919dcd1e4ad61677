// mathset parse 'TEX'  — prints the gold form of the parsed formula.
#include <cstdio>
#include <string_view>

#include "mathset/parser/parse.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: mathset parse 'TEX'\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return usage();
    }
    std::string_view command = argv[1];
    if (command == "parse") {
        auto node = mathset::parse(argv[2]);
        if (!node) {
            std::printf("error: %s\n", node.error().display().c_str());
            return 1;
        }
        std::printf("%s\n", node->gold().c_str());
        return 0;
    }
    return usage();
}
