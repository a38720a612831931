// A library for the module-loading tests.
extern "C" __attribute__((visibility("default"))) int TestModuleAnswer(int x) { return x * 2 + 1; }
