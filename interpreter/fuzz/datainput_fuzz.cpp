// Field lists of the data-input form from any bytes: the reader and the list
// items of every row.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "interpreter/datainput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const kordel::datainput::FieldList list = kordel::datainput::parseFieldList(text);
    if (list.rows.size() > static_cast<size_t>(kordel::datainput::kMaxRows))
        __builtin_trap();
    for (const auto &row : list.rows)
        (void)kordel::datainput::listItems(row.extra);
    return 0;
}
