// Placeholder until the program is built.
#include <cstdio>

int main()
{
    std::puts("kordel: not built yet");
    return 0;
}
