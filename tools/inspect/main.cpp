// lumaro-inspect: prints the program's files for support and tests.
#include <cstdio>

int main(int, char **)
{
    std::fprintf(stderr, "usage: lumaro-inspect <command> ...\n");
    return 2;
}
