#pragma once
// Deleters that let smart pointers hold PCRE2's objects; include after <pcre2.h>
// with the code unit width the including file uses.

namespace scriptpcre2 {

struct CodeFree {
    void operator()(pcre2_code *c) const { pcre2_code_free(c); }
};
struct DataFree {
    void operator()(pcre2_match_data *d) const { pcre2_match_data_free(d); }
};
struct ContextFree {
    void operator()(pcre2_match_context *c) const { pcre2_match_context_free(c); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack *s) const { pcre2_jit_stack_free(s); }
};

} // namespace scriptpcre2
