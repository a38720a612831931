// Placeholder until the program is built.
#include <cstdio>

int main()
{
    std::puts("Isotabel: not built yet");
    return 0;
}
