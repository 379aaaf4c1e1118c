/*
 * Passes on the arguments after the program name, none when argc is 0.
 */
#include <string>
#include <vector>

#include "wrapper/zeltolame.h"

int main(int argc, char** argv) {
    return zeltolame_main(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
