// Placeholder until the program is built.
#include <cstdio>

int main()
{
    std::puts("TrovenikTransfer: not built yet");
    return 0;
}
