// Placeholder until the program is built.
#include <cstdio>

int main()
{
    std::puts("winQUMA32: not built yet");
    return 0;
}
