/*
 * Passes the arguments to codec_tool_main and exits with its status.
 */
#include "codec_tool/command_line.h"

int main(int argc, char** argv) { return codec_tool_main(argc, argv); }
