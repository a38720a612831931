// Linked into every benchmark program: before main runs it adds the machine
// to the benchmark's context (testsupport/benchmachine.h), so that every result
// names the processor and the load its figures come from.
#include "testsupport/benchmachine.h"

namespace {

const bool added = [] {
    quma::bench::addMachineContext();
    return true;
}();

} // namespace
