// Any bytes as the update server's version text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto number = kavrel::update::version_to_tuple(text);
    const bool newer = kavrel::update::is_newer_version("1.1", text);
    // Newer needs a usable number; every part that was read is digits only.
    if (newer && !number) std::abort();
    if (number)
        for (const auto& part : number->parts)
            for (char c : part)
                if (c < '0' || c > '9') std::abort();
    return 0;
}
