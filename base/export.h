// Marks a function as one of a deliverable's exported entries. Deliverables
// are built with hidden visibility; only entries marked with this macro are
// visible to callers that bind them by name.
#pragma once

#define QUMA_EXPORT extern "C" __attribute__((visibility("default")))
