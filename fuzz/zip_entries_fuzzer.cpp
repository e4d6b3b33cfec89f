// Any bytes as a downloaded archive: libzip lists its entries and every name goes through
// the rule that keeps extraction inside the target folder. A name that passes must have
// no part that climbs, and no separator, drive or NUL in any part.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/entry_path.h"

namespace {

void check(std::string_view name) {
    const auto parts = kavrel::update::safe_entry_path(name);
    if (!parts) return;
    if (parts->empty()) std::abort();
    for (const auto& part : *parts)
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(std::string_view(reinterpret_cast<const char*>(data), size));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (!source) return 0;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        zip_source_free(source);
        zip_error_fini(&error);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 4096; ++i)
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) check(name);
    zip_discard(archive);
    zip_error_fini(&error);
    return 0;
}
