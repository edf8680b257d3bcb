// pelmora-manpage OUT: writes pelmora-cli's manual page to OUT at build
// time, from the tables pelmora-cli --help prints.

#include "app/unitCli.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-manpage OUT\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << pelmora::ManPageText();
    out.close();
    if (!out) {
        std::fprintf(stderr, "pelmora-manpage: %s: cannot write the page\n", argv[1]);
        return 1;
    }
    return 0;
}
