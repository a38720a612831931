// Placeholder until the editor window is built.
#include <cstdio>

int main()
{
    std::puts("winQUMAEdit: not built yet");
    return 0;
}
