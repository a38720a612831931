#include "programs/isotabel/isotabel.h"

int main(int argc, char **argv) { return isotabel::run(argc, argv); }
