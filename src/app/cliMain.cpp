/*
 * Passes the arguments after the program's name to RunCli, with the standard streams and whether
 * stderr is a terminal.
 */
#include "app/unitCli.h"

#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    return pelmora::RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                           {::isatty(STDERR_FILENO) == 1, {}});
}
