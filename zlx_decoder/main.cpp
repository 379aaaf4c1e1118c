/*
 * Passes the arguments on and exits with zlx_decoder_main's result.
 */
#include "zlx_decoder/zlx_command_line.h"

int main(int argc, char** argv) { return zlx_decoder_main(argc, argv); }
